#!/usr/bin/env python3
"""Checks of armhf-run-cycles.py on blocks llvm-mca 16 has refused or crashed on: each block, as qemu
hands it over (address, bytes, the first mnemonic qemu decoded), must be read in the right instruction
set and costed by each core's own model, not by the fallback model or one cycle an instruction.

usage: armhf-run-cycles-test.py   (needs llvm-mc-16 and llvm-mca-16, Debian's llvm-16)
"""
import os, runpy, types, unittest

HERE = os.path.dirname(os.path.realpath(__file__))
# the tool's functions, its file run as a module of no name (so its main does not run)
run_cycles = types.SimpleNamespace(**runpy.run_path(os.path.join(HERE, 'armhf-run-cycles.py')))

# (what the block is, address, bytes as qemu read them, qemu's first mnemonic, Thumb, loops onto itself,
#  {core: the rewrite level the block must be costed at, or None for any level of the core's own model})
BLOCKS = [
    # The NEON pair loop at 6 coefficients as the plug-in's A32 build has it. The A9 model's resource
    # pressure view stops on a floating-point exception for it; the simulation runs.
    ('NEON pair loop, 6 coefficients', 0x31150,
     '8f0520f48f1521f48f8ca2f48f9ca3f4006cb4f3017cb4f3049090e458a0a1f204a092e478a10af204b049e05ac12af209a08ae0'
     '5a016af250a726f252c726f2540766f2400826f3422826f3444826f3caa426f3ccc426f3e00466f34823f9f35887bff24fa8aaf3'
     '74c92cf2e40960f24ac82cf25882a1f2cc0860f2f065a0f2d62262f3d0692ef2c2692cf2c4692af2caa322f3ccc322f3e00362f3'
     '176b26f25007bff25227bff25447bff206682ef3f025e0f2d80960f2480b20f3482b22f3484b24f3109b16ee4ac962f29e9b69e0'
     '4ca964f259978ae062e960f25940b0e7184080e5909b30ee00005be309e08ec009e04eb0049091e404a093e405b049e009a08ae0'
     '109b36ee9c9b69e059988ae05950b0e7185081e5909b31ee00005be309c08cc009c04cb064909de5090050e1b2ffff1a',
     'vld3.32', False, True, {'cortex-a9': '0', 'cortex-a57': '0'}),
    # libc's memset loop: conditional stores of a register list, which the A9 model cannot resolve
    ('memset loop, stmhs', 0x3eafa5fc,
     '082052e20210a328082052220210a328082052220210a328082052220210a328f6ffff2a',
     'subs', False, True, {'cortex-a9': '1', 'cortex-a57': '0'}),
    # libgcc's unsigned division, Thumb-2: `it cs` (refused by llvm-mca) and `nop` (refused by the A9 model)
    ('division steps, it and nop', 0x3fff7ba8,
     'b0eb416f00bf42eb020228bfa0eb4160',
     'cmp.w', True, False, {'cortex-a9': '1', 'cortex-a57': '0'}),
    # a function entry: push with a register list
    ('push', 0x30000, 'f0402de9014080e0940405e0', 'push', False, False, {'cortex-a9': '1', 'cortex-a57': None}),
    # usat, which the A9 model lacks
    ('usat before clz', 0x30010, '1100efe6102f6fe1013082e0', 'usat', False, False,
     {'cortex-a9': '1', 'cortex-a57': None}),
    # Thumb: a 2-byte instruction, and an all-32-bit block read by its first halfwords
    ('Thumb, a 2-byte instruction', 0x30020, '4018d3f8042002fb00f0', 'adds', True, False,
     {'cortex-a9': None, 'cortex-a57': None}),
    ('Thumb, 32-bit encodings only', 0x30030, '01eb020000fb0013d3f80420', 'add.w', True, False,
     {'cortex-a9': None, 'cortex-a57': None}),
    ('Thumb at an address 2 mod 4', 0x30042, '01eb020000fb0013d3f80420', 'add.w', True, False,
     {'cortex-a9': None, 'cortex-a57': None}),
    ('A32', 0x30050, '020081e0900003e0042093e5', 'add', False, False, {'cortex-a9': None, 'cortex-a57': None}),
]


class BlockCosting(unittest.TestCase):
    def test_each_block_is_read_and_costed_by_its_own_core(self):
        for name, address, code, first, thumb, loop, levels in BLOCKS:
            with self.subTest(name):
                prepared = run_cycles.prepare((address, code, first))
                self.assertIsNotNone(prepared, 'llvm-mc decodes it neither way')
                got_thumb, got_loop, _, steps = prepared
                self.assertEqual(got_thumb, thumb)
                self.assertEqual(got_loop, loop)
                for cpu, level in levels.items():
                    cost = run_cycles.measure(cpu, [(got_thumb, steps)], run_cycles.LOOP_ITERATIONS if loop else 1)
                    self.assertIsNotNone(cost, cpu)
                    cycles, _, got_level = cost
                    self.assertGreater(cycles, 0, cpu)
                    self.assertNotEqual(got_level, 'fallback', cpu)
                    if level is not None:
                        self.assertEqual(got_level, level, cpu)

    def test_rewrites_keep_conditions_and_drop_only_what_the_model_refuses(self):
        cases = [
            ([('stmhs', 'r3!, {r1, r12}')], [('strhs', 'r1, [r3, #0]'), ('strhs', 'r12, [r3, #4]')]),
            ([('pop', '{r4-r6, pc}')], [('ldr', 'r4, [sp, #0]'), ('ldr', 'r5, [sp, #4]'), ('ldr', 'r6, [sp, #8]'),
                                        ('ldr', 'pc, [sp, #12]')]),
            ([('vpush', '{d8-d9}')], [('vstr', 'd8, [sp, #0]'), ('vstr', 'd9, [sp, #8]')]),
            ([('usat', 'r0, #15, r1'), ('nop', ''), ('vceq.i32', 'q0, q1, q2')],
             [('add', 'r0, r1, #0'), ('vcgt.i32', 'q0, q1, q2')]),
        ]
        for lines, want in cases:
            with self.subTest(lines[0][0]):
                self.assertEqual(run_cycles.substitutes(run_cycles.split_lists(lines)), want)
        insns = [(0, 'cmp', 'r0, #0'), (2, 'itet', 'gt'), (4, 'addgt', 'r1, r1, #1'), (8, 'suble', 'r1, r1, #1'),
                 (12, 'movgt.w', 'r2, #0')]
        self.assertEqual(run_cycles.without_it(insns),
                         [('cmp', 'r0, #0'), ('add', 'r1, r1, #1'), ('sub', 'r1, r1, #1'), ('mov.w', 'r2, #0')])


if __name__ == '__main__':
    unittest.main()
