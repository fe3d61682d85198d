// The Thumb-1 kernel of a point's products, run on the image's own code in
// the emulated core against a 128-bit reference (BigInt): random and
// boundary operands, sums near 2^128 and with carries across every 32-bit
// word, for the operand range the interrupt hands it (x < 2^47, y < 2^32).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { uniform } from '../lib/random.js';
import { firmwareBoard } from './support.js';

const KERNEL = 'arith128_punkt_m0';
const SUMS = 0x20030000; // two zahl128, far above .bss, below the stack
const CALL_STACK = 0x20038000;
const RETURN_TO = 0x20030100; // never executed: the call ends when PC gets here
const M128 = (1n << 128n) - 1n;
const M64 = (1n << 64n) - 1n;

function booted() {
  const board = firmwareBoard({ signal: 0, noLcd: true });
  board.run(0.02); // the start-up code has copied the SRAM code
  board.mcu.core.PM = true; // no interrupt during the calls
  return board;
}

function writeZahl128(mcu, at, v) {
  const high = (v >> 64n) & M64;
  const low = v & M64;
  for (const [off, w] of [[0, high & 0xffffffffn], [4, high >> 32n], [8, low & 0xffffffffn], [12, low >> 32n]]) {
    mcu.writeUint32(at + off, Number(w));
  }
}

function readZahl128(mcu, at) {
  const w = (off) => BigInt(mcu.readUint32(at + off) >>> 0);
  return (((w(4) << 32n) | w(0)) << 64n) | (w(12) << 32n) | w(8);
}

// sums[0] += x * x, sums[1] += x * y, by the kernel in the image.
function callKernel(board, entry, x, y, s0, s1) {
  const { mcu } = board;
  const core = mcu.core;
  writeZahl128(mcu, SUMS, s0);
  writeZahl128(mcu, SUMS + 16, s1);
  core.registers[0] = Number(x & 0xffffffffn);
  core.registers[1] = Number(x >> 32n);
  core.registers[2] = Number(y);
  core.registers[3] = SUMS;
  core.SP = CALL_STACK;
  core.LR = RETURN_TO | 1;
  core.PC = entry;
  for (let steps = 0; (core.PC & ~1) !== RETURN_TO; steps++) {
    assert.ok(steps < 1000, 'the kernel returns');
    core.executeInstruction();
  }
  assert.equal(core.SP >>> 0, CALL_STACK, 'the stack is balanced');
  return [readZahl128(mcu, SUMS), readZahl128(mcu, SUMS + 16)];
}

function check(board, entry, x, y, s0, s1) {
  const [a, b] = callKernel(board, entry, x, y, s0, s1);
  const what = `x=0x${x.toString(16)} y=0x${y.toString(16)} s0=0x${s0.toString(16)} s1=0x${s1.toString(16)}`;
  assert.equal(a, (s0 + x * x) & M128, `x*x, ${what}`);
  assert.equal(b, (s1 + x * y) & M128, `x*y, ${what}`);
}

test('the point kernel on the ARM image equals 128-bit arithmetic on boundary and random operands', () => {
  const board = booted();
  const sym = board.symbol(KERNEL);
  const entry = (sym.value & ~1) >>> 0;
  assert.ok(entry >= 0x20000000, `${KERNEL} runs from SRAM (at 0x${entry.toString(16)})`);

  const X_MAX = (1n << 47n) - 1n;
  const Y_MAX = (1n << 32n) - 1n;
  const xs = [0n, 1n, 0xffffn, 0x10000n, 0xffffffffn, 1n << 32n, (1n << 32n) + 0xffffn, 0x7fff_0000_ffffn, X_MAX];
  const ys = [0n, 1n, 0xffffn, 0x10000n, 0x8000_0000n, Y_MAX];
  // Sums that make each 32-bit word carry, and ones just below 2^128.
  const sums = [0n, M128, M128 - X_MAX * X_MAX, (1n << 32n) - 1n, (1n << 64n) - 1n, (1n << 96n) - 1n,
    0xffffffff_00000000_ffffffff_00000000n];
  for (const x of xs) {
    for (const y of ys) {
      for (const s of sums) check(board, entry, x, y, s, M128 - s);
    }
  }

  const r = uniform(0x5eed);
  const word = () => BigInt(Math.floor(r() * 2 ** 32));
  const big = (bits) => ((word() << 96n) | (word() << 64n) | (word() << 32n) | word()) & ((1n << BigInt(bits)) - 1n);
  for (let i = 0; i < 3000; i++) {
    // operands of every length up to the limits, sums of every size
    const x = big(1 + Math.floor(r() * 47));
    const y = big(1 + Math.floor(r() * 32));
    check(board, entry, x, y, big(128), big(1 + Math.floor(r() * 128)));
  }
});
