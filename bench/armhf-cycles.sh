#!/usr/bin/env bash
# Cycles behind the armhf instruction counts: the inner loop of each
# predictor and residual kernel, taken from the armhf program as it is
# compiled now, run through LLVM's pipeline model (llvm-mca) for Cortex-A9
# and Cortex-A57 in 32-bit mode. Printed as a Markdown table, with the
# loop's instructions beside the cycles.
#
# usage: armhf-cycles.sh PROGRAM
#   PROGRAM   the armhf zelkalac_decode_count (linked without PIE, symbols kept)
#   LLVM_MCA  llvm-mca to use (default: llvm-mca-16, Debian's llvm-16)
#   MCA_DUMP  a folder to keep each loop's assembly and llvm-mca's report in
#
# How a loop is found: every backward branch of the function closes a loop
# (from the branch's target to the branch). The kernel's loop is the one
# densest in instructions of its kind (clz for the residual codes: each value
# takes two; multiplies for the predictor: every sample's sum), so the
# residual decoder's inner value loop is taken rather than the loop around
# it, which has the same work and the tests between runs of values. Words stored to memory other than the
# stack are its samples (or values) per iteration.
#
# What the figure is: llvm-mca runs the loop body again and again as one
# straight run of instructions, in order of the addresses, each branch
# counted as an instruction and never taken. That is exact for a loop
# without branches inside (the NEON lane walk) and for the residual loop's
# straight path (escapes and zero runs leave the loop and are rare). The
# fixed-order loops keep their coefficient walks out of the straight path
# (a positive or negative residual branches to them, and they branch back),
# so the loop found is a sample whose residual is 0: the prediction alone,
# the part of every sample that waits on the one before; the walk comes on
# top for the others. llvm-mca assumes loads do not wait on earlier stores,
# and knows neither the caches nor mispredictions: its loads take the
# first-level latency.
set -euo pipefail
program=${1:?usage: armhf-cycles.sh PROGRAM}
mca=${LLVM_MCA:-llvm-mca-16}
command -v "$mca" >/dev/null || { echo "armhf-cycles: $mca is missing (Debian's llvm-16)" >&2; exit 1; }

python3 - "$program" "$mca" "${MCA_DUMP:-}" <<'PY'
import os, re, subprocess, sys, tempfile

program, mca, dump = sys.argv[1], sys.argv[2], sys.argv[3]
cpus = ['cortex-a9', 'cortex-a57']

# (row label, kernel kind, demangled function name, the cores that run it)
kernels = [('residual codes', 'residual', 'DecodeResidualCodesA32(', 'both')]
for n in (7, 8):  # one channel takes the lanes from 7 coefficients (kFewestLaneCoefs)
    kernels.append(('predictor, NEON lane walk, %d coefficients' % n, 'predictor',
                    '(anonymous namespace)::UnpredictLanes<%d>(' % n, 'NEON'))
# the pair loops as a stereo pair of 16-bit samples runs them (chanBits 17,
# at 6 coefficients the loop for blocks in place, as the frame decoder has
# them; the 8-coefficient loop has one copy, inlined)
for n, loop in ((4, '(anonymous namespace)::FourPairLoop<17>('),
                (6, '(anonymous namespace)::SixPairInPlaceLoop<17>('),
                (8, 'UnpredictEightPairNeon(')):
    kernels.append(('predictor, NEON lane walk, %d coefficients, a pair in shared registers' % n, 'predictor',
                    loop, 'NEON'))
for n in (2, 4, 5, 6, 8, 16):
    kernels.append(('predictor, fixed-order loop, %d coefficients, without the walk' % n, 'predictor',
                    # the portable loops as the A32 level builds them (ArmKernels.h)
                    'fixed_order::UnpredictFixed<%d, %s>(' % (n, 'true' if n <= 4 else 'false'),
                    'no NEON (and NEON outside the lanes)'))

def symbols():
    out = {}
    text = subprocess.run(['arm-linux-gnueabihf-nm', '-C', '-S', '--defined-only', program],
                          capture_output=True, text=True, check=True).stdout
    for line in text.splitlines():
        p = line.split(' ', 3)
        if len(p) == 4 and p[2] in 'tTwW':
            out.setdefault(p[3], (int(p[0], 16), int(p[1], 16)))
    return out

line_re = re.compile(r'^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$')
branch_re = re.compile(r'^(b|bl|blx|bx|cbz|cbnz)(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?(\.n|\.w)?$')

def disassemble(start, size):
    text = subprocess.run(['arm-linux-gnueabihf-objdump', '-d', '--no-show-raw-insn',
                           '--start-address=%#x' % start, '--stop-address=%#x' % (start + size),
                           program], capture_output=True, text=True, check=True).stdout
    insns = []
    for line in text.splitlines():
        m = line_re.match(line)
        if not m or m.group(2).startswith('.'):
            continue
        operands = m.group(3).split('@')[0].split(';')[0].strip()
        insns.append((int(m.group(1), 16), m.group(2), operands))
    # Thumb-2 code has instructions of two bytes; A32 only of four.
    thumb = any(b[0] - a[0] == 2 for a, b in zip(insns, insns[1:]))
    return thumb, insns

def is_branch(mnemonic):
    m = branch_re.match(mnemonic)
    return m is not None and m.group(1) in ('b', 'cbz', 'cbnz')

def target_of(operands):
    m = re.search(r'(?:^|,\s*)([0-9a-f]+)\s*<', operands)
    return int(m.group(1), 16) if m else None

def weight(kind, mnemonic):
    if kind == 'residual':
        return mnemonic.startswith('clz')
    return re.match(r'^(v?mul|v?mla|v?mls|smla|smul|umull|umlal|vqrdmulh)', mnemonic) is not None

def kernel_loop(kind, insns):
    best = None
    for i, (addr, mnemonic, operands) in enumerate(insns):
        if not is_branch(mnemonic):
            continue
        target = target_of(operands)
        if target is None or target > addr:
            continue
        body = [x for x in insns if target <= x[0] <= addr]
        key = (sum(weight(kind, x[1]) for x in body) / len(body), -len(body))
        if best is None or key > best[0]:
            best = (key, body)
    return best[1] if best else None

def as_assembly(thumb, body):
    first, last = body[0][0], body[-1][0]
    targets = {}
    for _, mnemonic, operands in body:
        if is_branch(mnemonic):
            t = target_of(operands)
            if t is not None and first <= t <= last:
                targets[t] = '.Lt%x' % t
    lines = ['.syntax unified', '.thumb' if thumb else '.arm']
    for addr, mnemonic, operands in body:
        if addr in targets:
            lines.append(targets[addr] + ':')
        if is_branch(mnemonic):
            t = target_of(operands)
            label = targets.get(t, '.Lafter')
            mnemonic = re.sub(r'\.(n|w)$', '', mnemonic)
            operands = re.sub(r'[0-9a-f]+\s*<[^>]*>', label, operands)
        # The width suffixes only choose an encoding, and llvm-mca's
        # assembler refuses (or crashes on) some of them; without them it
        # picks the same instructions.
        mnemonic = re.sub(r'\.(n|w)$', '', mnemonic)
        # objdump writes a list of all-lane loads as {d16[]-d17[]}
        operands = re.sub(r'\{(d\d+)\[\]-(d\d+)\[\]\}', r'{\1[], \2[]}', operands)
        lines.append('\t%s\t%s' % (mnemonic, operands))
    lines.append('.Lafter:')
    return '\n'.join(lines) + '\n'

# llvm-mca 16's Cortex-A9 model stops on a floating-point exception in its
# resource pressure view for most loops that mix NEON work and stores; the
# view is off (run_mca), and the simulation itself takes those loops as
# built. Should a model still refuse a loop, it is tried with its
# post-indexed loads (ldr rX, [rY], #n) as the load and an add of the
# offset, one more instruction, marked * in the table.
def split_post_indexed(asm):
    return re.sub(r'^\t(ldr[a-z]*)\t(\w+), \[(\w+)\], #(-?\d+)$',
                  lambda m: '\t%s\t%s, [%s]\n\tadd\t%s, %s, #%s' % (
                      m.group(1), m.group(2), m.group(3), m.group(3), m.group(3), m.group(4)),
                  asm, flags=re.M)

# and then without their stores,
# which feed nothing in the loop (the model lets loads pass stores anyway),
# so only their issue slots are missing: marked + in the table.
def without_stores(asm):
    return re.sub(r'^\tstr[a-z]*\t[^\n]*\n', '', asm, flags=re.M)

# The Cortex-A9 model has no entry for USAT (the residual loop's clamp of
# the Rice parameter); there it is modelled as an add into the same register,
# a one-cycle step like the saturation on that core, marked # in the table.
def usat_as_add(asm):
    return re.sub(r'^\tusat\t(\w+), #\d+, (\w+)$', r'\tadd\t\1, \2, #0', asm, flags=re.M)

def run_mca(asm, thumb, cpu, name, asm_split=False):
    with tempfile.NamedTemporaryFile('w', suffix='.s', delete=False) as f:
        f.write(asm)
        path = f.name
    try:
        args = [mca, '-mtriple=%sv7a-linux-gnueabihf' % ('thumb' if thumb else 'arm'), '-mcpu=' + cpu, '-mattr=+neon',
                '-iterations=400', '-bottleneck-analysis', '-resource-pressure=0', path]
        result = subprocess.run(args, capture_output=True, text=True)
    finally:
        os.unlink(path)
    if dump:
        os.makedirs(dump, exist_ok=True)
        base = os.path.join(dump, re.sub(r'[^a-z0-9]+', '-', name.lower()).strip('-'))
        open(base + '.s', 'w').write(asm)
        open(base + '.' + cpu + '.txt', 'w').write(result.stdout + result.stderr)
    if result.returncode != 0:
        if asm != usat_as_add(asm):
            c = run_mca(usat_as_add(asm), thumb, cpu, name + ' usat', asm_split)
            return None if c is None else (c[0], c[1] + '#')
        if not asm_split and asm != split_post_indexed(asm):
            c = run_mca(split_post_indexed(asm), thumb, cpu, name + ' split', True)
            if c is not None:
                return (c[0], c[1] or '*')
        if asm_split != 'stores' and asm != without_stores(asm):
            c = run_mca(without_stores(split_post_indexed(asm)), thumb, cpu, name + ' no stores', 'stores')
            return None if c is None else (c[0], '*+')
        return None
    total = re.search(r'^Total Cycles:\s+(\d+)', result.stdout, re.M)
    iters = re.search(r'^Iterations:\s+(\d+)', result.stdout, re.M)
    if not total or not iters:
        return None
    return (int(total.group(1)) / int(iters.group(1)), '')

syms = symbols()
print('Cycles per iteration of each kernel\'s inner loop in llvm-mca\'s pipeline models '
      '(%s), from the armhf program as built; the figures per sample (or per residual '
      'value) divide by the samples an iteration makes. * : modelled with its post-indexed '
      'loads split in a load and an add (where a model refuses the loop as built); '
      '+ : also without its stores (where it still refuses it); '
      '# : USAT modelled as an add (the A9 model has no USAT).' % os.path.basename(mca))
print()
print('| kernel | runs on | loop instructions | per iteration | A9 cycles / iteration | A9 cycles / sample '
      '| A57 cycles / iteration | A57 cycles / sample |')
print('|---|---|---:|---:|---:|---:|---:|---:|')
for label, kind, name, where in kernels:
    found = [(k, v) for k, v in syms.items() if name in k]
    if not found:
        print('| %s | %s | (function not in the program) | | | | | |' % (label, where))
        continue
    start, size = found[0][1]
    thumb, insns = disassemble(start, size)
    body = kernel_loop(kind, insns)
    if body is None:
        print('| %s | %s | (no loop found) | | | | | |' % (label, where))
        continue
    stores = sum(1 for _, m, o in body
                 if re.match(r'^str(\.w)?$', m) and not re.search(r'\[sp\b', o))
    per = max(stores, 1)
    asm = as_assembly(thumb, body)
    cells = []
    for cpu in cpus:
        c = run_mca(asm, thumb, cpu, label)
        cells += (['%.1f%s' % (c[0], c[1]), '%.1f%s' % (c[0] / per, c[1])] if c is not None
                  else ['(llvm-mca failed)', ''])
    print('| %s | %s | %d | %d %s | %s |' % (label, where, len(body), per,
          'value' + ('s' if per > 1 else '') if kind == 'residual' else 'sample' + ('s' if per > 1 else ''),
          ' | '.join(cells)))
PY
