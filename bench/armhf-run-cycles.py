#!/usr/bin/env python3
"""Modelled cycles of a whole armhf run: every basic block the run executes under qemu-arm, how often it
ran, and its cycles in llvm-mca's Cortex-A9 and Cortex-A57 models, plus the modelled mispredictions times
a penalty for each core. Nothing is read by hand: the blocks are whatever qemu translated and ran, taken
from memory as raw bytes by armprof (blocks=FILE), libraries included.

usage: armhf-run-cycles.py [--jobs N] [--cache FILE] [--symbols] PROGRAM FILE...
       armhf-run-cycles.py --validate MCA_DUMP_FOLDER
  PROGRAM   the armhf zelkalac_decode_count (bench/DecodeCount.cpp)
  FILE      benchmark files; each is run by ours (decoding only and as played) and by libavcodec, on
            qemu's default core (NEON) and on a Cortex-R5F (no NEON); ours also on the default core with a
            /proc/cpuinfo of Cortex-A9 cores, where it runs the level it chooses for a Cortex-A9
  --symbols also print, for ours decoding only, the cycles by function of PROGRAM (it is not PIE)
  --validate  the block sums of the kernel loops that armhf-cycles.sh kept (MCA_DUMP=FOLDER) against
            llvm-mca on each whole loop
Environment: ARMPROF_PLUGIN (the built plugin, made from armprof/armprof.c when older), LLVM_MCA, LLVM_MC.

What a block costs:
- a block whose last instruction branches back to its own first runs in a loop: its steady state,
  llvm-mca's cycles over 200 iterations divided by 200;
- any other block: one pass, llvm-mca's cycles for a single iteration (issue until the last instruction
  retires; the next block cannot overlap it in this figure, so a chain of short blocks is counted high);
- plus, for each core, the block's modelled mispredictions (armprof's gshare model) times a penalty:
  8 cycles on the Cortex-A9, 15 on the Cortex-A57 (their pipelines' depth from fetch to execute).
Each run less a run with the same set-up that decodes nothing, block by block, so start-up cancels.
llvm-mca has no caches (every load hits the first level), lets loads pass stores, and never takes a
branch inside a block (qemu ends a block at each branch, so only conditional instructions are affected).

Where llvm-mca cannot take a block as disassembled, it is rewritten, and the figure says so:
1. `it` dropped and its instructions taken unconditional (llvm-mca refuses `it`);
2. ldm/stm/push/pop/vpush/vpop with a register list as one load or store a register (the A9 model cannot
   resolve their variable writes), conditional ones too; usat and ssat as an add into the same register,
   vceq as vcgt (missing in the A9 model); nop dropped (the A9 model refuses it);
3. post-indexed loads split in a load and an add (the A9 model crashes on some beside NEON work);
4. on the A9 only, NEON stores dropped (it crashes on most blocks that mix NEON arithmetic and stores);
5. failing that, the block in the fallback model (swift for the A9, a 3-wide out-of-order ARMv7 model;
   for the A57 there has been none), or one cycle an instruction if no model takes it.
The share of modelled instructions at each level is printed.
"""
import argparse, bisect, collections, concurrent.futures, hashlib, json, os, re, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.realpath(__file__))
MCA = os.environ.get('LLVM_MCA', 'llvm-mca-16')
MC = os.environ.get('LLVM_MC', 'llvm-mc-16')
ALL = '4294967295'
NO_NEON = 'cortex-r5f'
# qemu's default core with NEON, seen through a /proc/cpuinfo that names Cortex-A9 cores only: the
# plug-in then runs the level it chooses for a Cortex-A9 (qemu-user shows the host's own file otherwise)
A9_LEVEL = 'max+cortex-a9-cpuinfo'
SYSROOT = '/usr/arm-linux-gnueabihf'
A9_CPUINFO = ''.join('''processor\t: %d
model name\t: ARMv7 Processor rev 0 (v7l)
BogoMIPS\t: 1993.93
Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpd32
CPU implementer\t: 0x41
CPU architecture: 7
CPU variant\t: 0x3
CPU part\t: 0xc09
CPU revision\t: 0

''' % i for i in range(2))
CORES = {'cortex-a9': {'penalty': 8, 'fallback': 'swift'}, 'cortex-a57': {'penalty': 15, 'fallback': None}}
LOOP_ITERATIONS = 200
CACHE_VERSION = 6


def plugin_path(program):
    so = os.environ.get('ARMPROF_PLUGIN') or os.path.join(os.path.dirname(os.path.realpath(program)), 'armprof.so')
    source = os.path.join(HERE, 'armprof', 'armprof.c')
    if not os.path.exists(so) or os.path.getmtime(so) < os.path.getmtime(source):
        subprocess.run(['gcc', '-O2', '-shared', '-fPIC', '-o', so, source], check=True)
    return so


def a9_sysroot(folder):
    """A guest root in folder: the armhf libraries' entries as links, and a proc/cpuinfo of Cortex-A9 cores,
    which qemu-user opens in place of the host's own (it looks a guest's absolute paths up under -L first)."""
    for name in os.listdir(SYSROOT):
        os.symlink(os.path.join(SYSROOT, name), os.path.join(folder, name))
    os.mkdir(os.path.join(folder, 'proc'))
    with open(os.path.join(folder, 'proc', 'cpuinfo'), 'w') as f:
        f.write(A9_CPUINFO)
    return folder


def qemu_command(cpu, a9root):
    if cpu == A9_LEVEL:
        return ['qemu-arm', '-L', a9root, '-cpu', 'max']
    return ['qemu-arm', '-L', SYSROOT, '-cpu', cpu]


def run_blocks(program, so, cpu, args, a9root=None):
    """({block: [executions, mispredictions]}, {(from block, to block): times}) of one qemu run, a block
    being (address, bytes hex, first mnemonic)."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, 'blocks')
        subprocess.run(qemu_command(cpu, a9root) + ['-plugin', '%s,blocks=%s' % (so, path), program] + args,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        blocks = collections.defaultdict(lambda: [0, 0])
        edges = collections.Counter()
        ids = {}
        for line in open(path):
            p = line.split()
            if p[0] == 'block':
                key = (int(p[2], 16), p[5], p[6])
                ids[p[1]] = key
                blocks[key][0] += int(p[3])
                blocks[key][1] += int(p[4])
            elif p[1] in ids and p[2] in ids:
                edges[(ids[p[1]], ids[p[2]])] += int(p[3])
        return blocks, edges


def samples_of(program, cpu, decoder, file):
    return int(subprocess.run(['qemu-arm', '-L', '/usr/arm-linux-gnueabihf', '-cpu', cpu, program, decoder, ALL, file],
                              capture_output=True, text=True, check=True).stdout.split()[0])


def difference(full, none):
    """What the decoding adds: blocks and edges whose counts differ, with the difference."""
    (fb, fe), (nb, ne) = full, none
    blocks = {}
    for k in set(fb) | set(nb):
        f, n = fb.get(k, (0, 0)), nb.get(k, (0, 0))
        if f[0] != n[0] or f[1] != n[1]:
            blocks[k] = (f[0] - n[0], f[1] - n[1])
    edges = {}
    for k in set(fe) | set(ne):
        d = fe.get(k, 0) - ne.get(k, 0)
        if d:
            edges[k] = d
    return blocks, edges


# --- disassembly and the rewrites llvm-mca needs ---------------------------------------------------------

CONDS = ['eq', 'ne', 'cs', 'hs', 'cc', 'lo', 'mi', 'pl', 'vs', 'vc', 'hi', 'ls', 'ge', 'lt', 'gt', 'le', 'al']
INVERSE = {'eq': 'ne', 'ne': 'eq', 'cs': 'cc', 'hs': 'lo', 'cc': 'cs', 'lo': 'hs', 'mi': 'pl', 'pl': 'mi', 'vs': 'vc',
           'vc': 'vs', 'hi': 'ls', 'ls': 'hi', 'ge': 'lt', 'lt': 'ge', 'gt': 'le', 'le': 'gt', 'al': 'al'}


def disassemble(code, thumb):
    """[(offset, mnemonic, operands)] or None where llvm-mc cannot decode the bytes."""
    data = ' '.join('0x' + code[i:i + 2] for i in range(0, len(code), 2))
    r = subprocess.run([MC, '--disassemble', '-triple=%sv7a-linux-gnueabihf' % ('thumb' if thumb else 'arm'),
                        '-mattr=+neon,+vfp4,+hwdiv,+hwdiv-arm,+mp', '-show-encoding'],
                       input=data, capture_output=True, text=True)
    if 'invalid instruction encoding' in r.stderr:
        return None
    out, offset = [], 0
    for line in r.stdout.splitlines():
        line = line.strip()
        if not line or line.startswith('.'):
            continue
        m = re.match(r'^(\S+)\s*(.*?)\s*@ encoding: \[(.*)\]$', line)
        if not m:
            return None
        size = len(m.group(3).split(','))
        out.append((offset, m.group(1), m.group(2)))
        offset += size
    if offset * 2 != len(code):
        return None
    return out


def choose_mode(address, code, first):
    """Thumb or A32 for a block: qemu's own decoding of the first instruction decides where the two
    disassemblies differ in it; a 2-byte instruction or an address 2 mod 4 is Thumb."""
    candidates = []
    for thumb in (True, False):
        d = disassemble(code, thumb)
        if d is not None:
            candidates.append((thumb, d))
    if not candidates:
        return None, None
    if len(code) % 8 or address % 4 == 2:
        c = [x for x in candidates if x[0]]
        return (c[0] if c else (None, None))
    want = re.sub(r'\.(w|n)$', '', first)
    matching = [x for x in candidates if re.sub(r'\.(w|n)$', '', x[1][0][1]) == want]
    if len(matching) == 1:
        return matching[0]
    if any(not x[0] for x in candidates) and not matching:
        return [x for x in candidates if not x[0]][0]
    # Same mnemonic both ways (or neither): Thumb when every instruction's first halfword says 32-bit Thumb.
    halfwords = [int(code[i + 2:i + 4] + code[i:i + 2], 16) for i in range(0, len(code), 8)]
    thumb = all((h >> 11) in (0x1d, 0x1e, 0x1f) for h in halfwords)
    c = [x for x in candidates if x[0] == thumb]
    return c[0] if c else candidates[0]


def strip_cond(mnemonic, cond):
    base, dot, rest = mnemonic.partition('.')
    for c in (cond, INVERSE[cond]):
        if base.endswith(c) and len(base) > len(c):
            return base[:-len(c)] + dot + rest
    return mnemonic


def branch_target(offset, mnemonic, operands, thumb):
    if not re.match(r'^(b|cbz|cbnz)(' + '|'.join(CONDS) + r')?(\.w|\.n)?$', mnemonic):
        return None
    m = re.search(r'#(-?\d+)$', operands)
    return offset + (4 if thumb else 8) + int(m.group(1)) if m else None


def loops_onto_itself(insns, thumb):
    offset, mnemonic, operands = insns[-1]
    return branch_target(offset, mnemonic, operands, thumb) == 0


def register_list(text):
    regs = []
    for part in text.strip('{} ').split(','):
        part = part.strip()
        m = re.match(r'^([rds])(\d+)-[rds](\d+)$', part)
        if m:
            regs += ['%s%d' % (m.group(1), i) for i in range(int(m.group(2)), int(m.group(3)) + 1)]
        elif part:
            regs.append(part)
    return regs


def split_lists(lines):
    """ldm/stm/push/pop (and the VFP forms) as one load or store a register."""
    out = []
    for mnemonic, operands in lines:
        base = re.sub(r'\.(w|n)$', '', mnemonic)
        # a condition stays on each load or store (libc's memset loop stores by `stmhs`)
        c = re.match(r'^(push|pop|vpush|vpop|(?:ldm|stm|vldm|vstm)(?:ia|db|ib|da)?)(%s)?$' % '|'.join(CONDS), base)
        cond = (c.group(2) or '') if c else ''
        base = c.group(1) if c else base
        m = re.match(r'^(push|pop|vpush|vpop)$', base)
        l = re.match(r'^(ldm|stm|vldm|vstm)(ia|db|ib|da)?$', base)
        if m or l:
            if m:
                regs = register_list(operands)
                store = base in ('push', 'vpush')
                addr = 'sp'
            else:
                a, _, rl = operands.partition(',')
                regs = register_list(rl)
                store = base.startswith(('stm', 'vstm'))
                addr = a.strip().rstrip('!')
            for i, r in enumerate(regs):
                v = r[0] in 'ds'
                op = ('vstr' if store else 'vldr') if v else ('str' if store else 'ldr')
                out.append((op + cond, '%s, [%s, #%d]' % (r, addr if addr != 'pc' else 'sp', (8 if r[0] == 'd' else 4) * i)))
            continue
        out.append((mnemonic, operands))
    return out


def substitutes(lines):
    out = []
    for mnemonic, operands in lines:
        m = re.match(r'^(\w+), #\d+, (\w+)$', operands)
        if re.match(r'^(usat|ssat)$', mnemonic) and m:
            # a one-cycle integer step on these cores, as an add
            mnemonic, operands = 'add', '%s, %s, #0' % (m.group(1), m.group(2))
        mnemonic = re.sub(r'^vceq', 'vcgt', mnemonic)
        if mnemonic in ('nop', 'nop.w'):
            continue  # a hint, which the A9 model refuses; it would only take an issue slot
        out.append((mnemonic, operands))
    return out


def split_post_indexed(lines):
    out = []
    for mnemonic, operands in lines:
        m = re.match(r'^(\w+), \[(\w+)\], #(-?\d+)$', operands)
        if mnemonic.startswith('ldr') and m:
            out.append((mnemonic, '%s, [%s]' % (m.group(1), m.group(2))))
            out.append(('add', '%s, %s, #%s' % (m.group(2), m.group(2), m.group(3))))
            continue
        out.append((mnemonic, operands))
    return out


def without_neon_stores(lines):
    return [x for x in lines if not re.match(r'^(vst|vstr|vstm|vpush)', x[0])]


def without_it(insns):
    lines, pending = [], []
    for _, mnemonic, operands in insns:
        m = re.match(r'^it([te]*)$', mnemonic)
        if m:
            cond = operands.strip()
            pending = [cond] + [cond if x == 't' else INVERSE[cond] for x in m.group(1)]
            continue
        if pending:
            mnemonic = strip_cond(mnemonic, pending.pop(0))
        lines.append((mnemonic, operands))
    return lines


def assembly(lines, thumb):
    return '.syntax unified\n%s\n%s\n' % ('.thumb' if thumb else '.arm',
                                          '\n'.join('\t%s\t%s' % (m, o) for m, o in lines))


def mca(asm, thumb, cpu, iterations):
    with tempfile.NamedTemporaryFile('w', suffix='.s', delete=False) as f:
        f.write(asm)
        path = f.name
    # Only the summary is read. The views stay off: the A9 model's resource pressure view stops on a
    # floating-point exception for the NEON pair loop and most other blocks that mix NEON arithmetic
    # and stores, where the simulation itself runs to its end.
    try:
        r = subprocess.run([MCA, '-mtriple=%sv7a-linux-gnueabihf' % ('thumb' if thumb else 'arm'), '-mcpu=' + cpu,
                            '-mattr=+neon', '-iterations=%d' % iterations, '-summary-view', '-instruction-info=0',
                            '-resource-pressure=0', path], capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    finally:
        os.unlink(path)
    if r.returncode != 0:
        return None
    total = re.search(r'^Total Cycles:\s+(\d+)', r.stdout, re.M)
    return int(total.group(1)) / iterations if total else None


def prepare(block):
    """(thumb, loops onto itself, instructions, [the block's lines at each rewrite level]) or None."""
    address, code, first = block
    thumb, insns = choose_mode(address, code, first)
    if insns is None:
        return None
    plain = without_it(insns)
    steps = [plain, substitutes(split_lists(plain))]
    steps.append(split_post_indexed(steps[-1]))
    steps.append(without_neon_stores(steps[-1]))
    return thumb, loops_onto_itself(insns, thumb), len(insns), steps


def levels_for(cpu):
    return range(4) if cpu == 'cortex-a9' else range(3)


def measure(cpu, parts, iterations):
    """Cycles of the parts' lines run together at the first rewrite level where llvm-mca takes every
    variant asked for: parts is [(thumb, steps)], the figure one pass (iterations 1) or a loop's steady
    state. Returns (cycles of all parts, cycles of all but the last part, level) or None."""
    thumb = parts[0][0]
    for model in (cpu, CORES[cpu]['fallback']):
        if model is None:
            continue
        tried = []
        for level in (levels_for(cpu) if model == cpu else range(3)):
            whole = [x for _, steps in parts for x in steps[level]]
            if whole in tried:
                continue
            tried.append(whole)
            c = mca(assembly(whole, thumb), thumb, model, iterations)
            if c is None:
                continue
            if len(parts) == 1:
                return c, 0.0, str(level) if model == cpu else 'fallback'
            head = [x for _, steps in parts[:-1] for x in steps[level]]
            h = mca(assembly(head, thumb), thumb, model, iterations)
            if h is not None:
                return c, h, str(level) if model == cpu else 'fallback'
    return None


def block_cost(b, chain):
    """{core: (cycles, level)} of block b run after the blocks of chain (newest first; empty: b alone,
    one pass): a loop's steady state when b follows itself and branches back to its start; otherwise
    what b adds to a pass of the blocks before it, one pass of them and b together less one pass of
    them alone (blocks of the other instruction set end the chain)."""
    pb = prepare(b)
    if pb is None:
        return {c: (len(b[1]) / 8.0, 'none') for c in CORES}, len(b[1]) // 8
    thumb, loop, insns, steps = pb
    before = []
    for a in chain:
        pa = prepare(a)
        if pa is None or pa[0] != thumb:
            break
        before.insert(0, (thumb, pa[3]))
    out = {}
    for cpu in CORES:
        got = None
        if chain and chain[0] == b and loop:
            m = measure(cpu, [(thumb, steps)], LOOP_ITERATIONS)
            got = (m[0], m[2]) if m else None
        elif before:
            m = measure(cpu, before + [(thumb, steps)], 1)
            got = (m[0] - m[1], m[2]) if m else None
        if got is None:
            m = measure(cpu, [(thumb, steps)], 1)
            got = (m[0], m[2]) if m else (float(insns), 'none')
        out[cpu] = got
    return out, insns


def hash_of(block):
    # The address only decides Thumb against A32 (2 mod 4), so the bytes, the first mnemonic and that
    # bit make the key.
    return hashlib.sha1(('%s %s %d' % (block[1], block[2], block[0] % 4)).encode()).hexdigest()[:20]


class Cache:
    """Block costs by the hash of the bytes of the block and of the one it follows."""
    def __init__(self, path):
        self.path = path
        self.data = {}
        if path and os.path.exists(path):
            try:
                d = json.load(open(path))
                if d.get('version') == CACHE_VERSION:
                    self.data = d['costs']
            except ValueError:
                pass

    @staticmethod
    def key(b, chain):
        return ' '.join([hash_of(b)] + ['self' if a == b else hash_of(a) for a in chain])

    def save(self):
        if self.path:
            tmp = self.path + '.tmp'
            json.dump({'version': CACHE_VERSION, 'costs': self.data}, open(tmp, 'w'))
            os.replace(tmp, self.path)


EDGE_SHARE = 0.98   # a block's predecessors are modelled until they make this share of its executions
EDGE_MOST = 6       # and at most this many; the rest take the mean of those modelled


CONTEXT = 3        # blocks before a block in the pass it is costed in


def plan(delta):
    """[(block, [(chain of the blocks before it, newest first; executions)], executions)]: a block's
    predecessors with the most executions, each followed back by its own most frequent predecessor."""
    blocks, edges = delta
    into = collections.defaultdict(list)
    for (a, b), n in edges.items():
        into[b].append((n, a))
    for b in into:
        into[b].sort(key=lambda x: -abs(x[0]))
    out = []
    for b, (executions, _) in blocks.items():
        preds = into.get(b, [])
        chosen, covered = [], 0
        whole = sum(abs(n) for n, _ in preds)
        for n, a in preds:
            if len(chosen) == EDGE_MOST or (whole and covered >= EDGE_SHARE * whole):
                break
            chain = [a]
            while len(chain) < CONTEXT and chain[-1] != b and into.get(chain[-1]):
                chain.append(into[chain[-1]][0][1])
            if a == b:
                chain = [b]
            chosen.append((tuple(chain), n))
            covered += abs(n)
        out.append((b, chosen, executions))
    return out


def model(deltas, cache, jobs):
    """Fills the cache with every cost the runs need."""
    todo = {}
    for d in deltas:
        for b, chosen, _ in plan(d):
            for chain in [()] + [c for c, _ in chosen]:
                k = Cache.key(b, chain)
                if k not in cache.data:
                    todo[k] = (b, chain)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = {pool.submit(block_cost, *v): k for k, v in todo.items()}
        for f in concurrent.futures.as_completed(futures):
            cost, insns = f.result()
            cache.data[futures[f]] = {'cycles': cost, 'insns': insns}
    if todo:
        cache.save()


def block_total(b, chosen, executions, cache):
    """{core: cycles} of all of a block's executions, its instructions and {core: level}."""
    alone = cache.data[Cache.key(b, ())]
    cycles = {}
    levels = {}
    for cpu in CORES:
        explained, sum_c = 0, 0.0
        level = alone['cycles'][cpu][1]
        for chain, n in chosen:
            c, lv = cache.data[Cache.key(b, chain)]['cycles'][cpu]
            sum_c += n * c
            explained += n
            level = max(level, lv) if lv != 'none' else level
        rest = executions - explained
        mean = sum_c / explained if explained else alone['cycles'][cpu][0]
        cycles[cpu] = sum_c + rest * mean
        levels[cpu] = level
    return cycles, executions * alone['insns'], levels


def total(delta, cache):
    """{core: cycles}, instructions, {core: {level: instructions}}, {core: misprediction cycles}"""
    cycles = collections.Counter()
    mispredict = collections.Counter()
    levels = {c: collections.Counter() for c in CORES}
    insns = 0
    blocks = delta[0]
    for b, chosen, executions in plan(delta):
        c, n, lv = block_total(b, chosen, executions, cache)
        insns += n
        for cpu, conf in CORES.items():
            cycles[cpu] += c[cpu]
            mispredict[cpu] += blocks[b][1] * conf['penalty']
            levels[cpu][lv[cpu]] += n
    return cycles, insns, levels, mispredict


def functions_of(program):
    syms = []
    text = subprocess.run(['arm-linux-gnueabihf-nm', '-n', '-C', '-S', '--defined-only', program],
                          capture_output=True, text=True).stdout
    for line in text.splitlines():
        p = line.split(' ', 3)
        if len(p) == 4 and p[2] in 'tTwW':
            syms.append((int(p[0], 16) & ~1, int(p[1], 16), p[3]))
    syms.sort()
    return syms


def function_at(syms, starts, address):
    """(name, offset) of the function holding address, or ('(elsewhere)', 0)."""
    i = bisect.bisect_right(starts, address) - 1
    if i >= 0 and address < syms[i][0] + max(syms[i][1], 1):
        return syms[i][2], address - syms[i][0]
    return '(elsewhere)', 0


def block_rows(delta, cache):
    """[(block, {core: cycles with mispredictions}, instructions, executions)] of every executed block."""
    blocks = delta[0]
    out = []
    for b, chosen, executions in plan(delta):
        c, n, _ = block_total(b, chosen, executions, cache)
        out.append((b, {cpu: c[cpu] + blocks[b][1] * conf['penalty'] for cpu, conf in CORES.items()}, n,
                    executions))
    return out


def by_function(delta, cache, syms, samples, top=8):
    starts = [x[0] for x in syms]
    rows = collections.defaultdict(lambda: [0.0, 0.0, 0])
    for b, cycles, n, _ in block_rows(delta, cache):
        r = rows[function_at(syms, starts, b[0])[0]]
        r[0] += cycles['cortex-a9']
        r[1] += cycles['cortex-a57']
        r[2] += n
    for name, r in sorted(rows.items(), key=lambda x: -x[1][0])[:top]:
        print('  %8.2f A9 %8.2f A57 %8.2f insns  %s' % (r[0] / samples, r[1] / samples, r[2] / samples, name[:110]))


def by_block(delta, cache, syms, samples, top):
    """The blocks that take the most A9 cycles: what each costs a sample and an execution."""
    starts = [x[0] for x in syms]
    blocks = delta[0]
    print('  a sample: A9, A57 | an execution: A9, A57, mispredictions, instructions | executions a sample | block')
    for b, cycles, n, executions in sorted(block_rows(delta, cache), key=lambda r: -r[1]['cortex-a9'])[:top]:
        if executions <= 0:
            continue
        name, offset = function_at(syms, starts, b[0])
        print('  %7.2f %7.2f | %7.2f %7.2f %5.3f %4d | %6.3f | %s at %s+0x%x' % (
            cycles['cortex-a9'] / samples, cycles['cortex-a57'] / samples, cycles['cortex-a9'] / executions,
            cycles['cortex-a57'] / executions, blocks[b][1] / executions, n // executions, executions / samples,
            b[2], name[:70], offset))


def validate(folder):
    """The block sum against llvm-mca on the whole loop, for each kernel loop armhf-cycles.sh kept in
    FOLDER (MCA_DUMP): the loop split where qemu would split it (after each branch), each block costed as
    in a run (what it adds to a pass of the CONTEXT blocks before it; a one-block loop, its steady state), the sum
    against the steady state of the loop as one body."""
    print('Block sums against the whole loop (cycles an iteration, llvm-mca steady state of the loop '
          'as one body):')
    print()
    print('| kernel loop | blocks | A9 whole loop | A9 block sum | A9 error | A57 whole loop | A57 block sum '
          '| A57 error |')
    print('|---|---:|---:|---:|---:|---:|---:|---:|')
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.s') or re.search(r'-(split|usat|no-stores)', name):
            continue
        text = open(os.path.join(folder, name)).read()
        thumb = '.thumb' in text.split('\n')[:3]
        lines = []
        for line in text.splitlines():
            if line.startswith('\t'):
                mnemonic, _, operands = line.strip().partition('\t')
                operands = re.sub(r'\.L\w+', '#0', operands)
                lines.append((len(lines) * 4, mnemonic, operands))
        blocks, current = [], []
        for insn in lines:
            current.append(insn)
            if re.match(r'^(b|cbz|cbnz)(' + '|'.join(CONDS) + r')?(\.w|\.n)?$', insn[1]):
                blocks.append(current)
                current = []
        if current:
            blocks.append(current)

        def steps_of(insns):
            plain = without_it(insns)
            st = [plain, substitutes(split_lists(plain))]
            st.append(split_post_indexed(st[-1]))
            st.append(without_neon_stores(st[-1]))
            return st

        whole_steps = steps_of(lines)
        cells = []
        for cpu in CORES:
            whole = measure(cpu, [(thumb, whole_steps)], LOOP_ITERATIONS)
            if len(blocks) == 1:
                part = whole
                summed = whole[0] if whole else None
            else:
                summed = 0.0
                for k, b in enumerate(blocks):
                    chain = [blocks[(k - j) % len(blocks)] for j in range(CONTEXT, 0, -1)]
                    m = measure(cpu, [(thumb, steps_of(a)) for a in chain] + [(thumb, steps_of(b))], 1)
                    if m is None:
                        summed = None
                        break
                    summed += m[0] - m[1]
            if whole is None or summed is None:
                cells += ['-', '-', '-']
            else:
                cells += ['%.1f%s' % (whole[0], '' if whole[2] == '0' else ' (%s)' % whole[2]), '%.1f' % summed,
                          '%+.0f%%' % (100.0 * (summed - whole[0]) / whole[0])]
        print('| %s | %d | %s |' % (name[:-2], len(blocks), ' | '.join(cells)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--jobs', type=int, default=int(os.environ.get('JOBS', '3')))
    ap.add_argument('--cache')
    ap.add_argument('--symbols', action='store_true')
    ap.add_argument('--blocks', type=int, default=0, metavar='N',
                    help='with --symbols, also the N blocks of ours that take the most A9 cycles')
    ap.add_argument('--validate', metavar='MCA_DUMP_FOLDER')
    ap.add_argument('program', nargs='?')
    ap.add_argument('files', nargs='*')
    a = ap.parse_args()
    if a.validate:
        validate(a.validate)
        return
    so = plugin_path(a.program)
    cache = Cache(a.cache or os.path.join(os.path.dirname(os.path.realpath(a.program)), 'block-cycles.json'))
    cores = ('max', A9_LEVEL, NO_NEON)
    label = {'max': 'NEON', A9_LEVEL: 'NEON, A9 level', NO_NEON: 'no NEON'}
    runs = []  # (file, decoder, cpu); libavcodec takes the same code on a Cortex-A9, so it is not run there
    for f in a.files:
        for cpu in cores:
            for decoder in ('host', 'libavcodec', 'ours'):
                if not (cpu == A9_LEVEL and decoder == 'libavcodec'):
                    runs.append((f, decoder, cpu))
    a9root_folder = tempfile.TemporaryDirectory()
    a9root = a9_sysroot(a9root_folder.name)

    def one(run):
        f, decoder, cpu = run
        full = run_blocks(a.program, so, cpu, [decoder, ALL, f], a9root)
        none = run_blocks(a.program, so, cpu, [decoder, '0', f], a9root)
        return run, difference(full, none)

    deltas = {}
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        for run, d in pool.map(one, runs):
            deltas[run] = d
    a9root_folder.cleanup()
    for f in a.files:
        deltas[(f, 'libavcodec', A9_LEVEL)] = deltas[(f, 'libavcodec', 'max')]
    model(deltas.values(), cache, a.jobs)

    print('Modelled cycles per sample of the whole run (every executed block in llvm-mca\'s Cortex-A9 and Cortex-A57 '
          'models, plus mispredictions at %d and %d cycles): ours as a host plays it, libavcodec decoding; NEON on '
          'qemu\'s default core, and there with a /proc/cpuinfo of Cortex-A9 cores (the level the plug-in runs '
          'on a Cortex-A9), no NEON on a Cortex-R5F. Ratio = libavcodec / ours.' % (
              CORES['cortex-a9']['penalty'], CORES['cortex-a57']['penalty']))
    print()
    print('| file | core | ours A9 | libavcodec A9 | ratio A9 | ours A57 | libavcodec A57 | ratio A57 | ours insns | '
          'libavcodec insns | ratio insns | ours decoding only A9 / A57 |')
    print('|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|')
    level_share = {c: collections.Counter() for c in CORES}
    level_share_lav = {c: collections.Counter() for c in CORES}
    syms = functions_of(a.program) if a.symbols else None
    for f in a.files:
        samples = samples_of(a.program, 'max', 'ours', f)
        for cpu in cores:
            res = {}
            for decoder in ('host', 'libavcodec', 'ours'):
                cyc, insns, levels, mis = total(deltas[(f, decoder, cpu)], cache)
                res[decoder] = ({c: (cyc[c] + mis[c]) / samples for c in CORES}, insns / samples)
                if not (cpu == A9_LEVEL and decoder == 'libavcodec'):
                    for c in CORES:
                        (level_share_lav if decoder == 'libavcodec' else level_share)[c].update(levels[c])
            o, l, d = res['host'], res['libavcodec'], res['ours']
            print('| %s | %s | %.1f | %.1f | %.2f | %.1f | %.1f | %.2f | %.1f | %.1f | %.2f | %.1f / %.1f |' % (
                os.path.basename(f), label[cpu],
                o[0]['cortex-a9'], l[0]['cortex-a9'], l[0]['cortex-a9'] / o[0]['cortex-a9'],
                o[0]['cortex-a57'], l[0]['cortex-a57'], l[0]['cortex-a57'] / o[0]['cortex-a57'],
                o[1], l[1], l[1] / o[1], d[0]['cortex-a9'], d[0]['cortex-a57']))
    print()
    names = {'0': 'as disassembled', '1': 'lists split, usat/ssat/vceq substituted', '2': 'post-indexed loads split',
             '3': 'NEON stores dropped', 'fallback': 'fallback model (swift)', 'none': 'no model (1 cycle an instruction)'}
    for who, share in (('ours', level_share), ('libavcodec', level_share_lav)):
        for c in CORES:
            s = sum(share[c].values()) or 1
            print('%s, %s: %s' % (who, c, ', '.join('%s %.1f%%' % (names[k], 100.0 * v / s)
                                                      for k, v in sorted(share[c].items()) if v > 0)))
    if syms:
        for f in a.files:
            samples = samples_of(a.program, 'max', 'ours', f)
            for cpu in cores:
                print()
                print('%s, ours decoding only on %s, cycles per sample by function:' % (
                    os.path.basename(f), {'max': 'a core with NEON', A9_LEVEL: 'a core with NEON, at the A9 level',
                                          NO_NEON: 'a Cortex-R5F (no NEON)'}[cpu]))
                by_function(deltas[(f, 'ours', cpu)], cache, syms, samples)
                if a.blocks:
                    by_block(deltas[(f, 'ours', cpu)], cache, syms, samples, a.blocks)


if __name__ == '__main__':
    main()
