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

// The whole update of a waiting point (F1_offenen_punkt_addieren_m0): the
// record after it must be the C accumulator's (n, x and y moved on, their
// sums, the two products, each modulo its width), or, past the product
// kernel's limits, the same with the products left to the caller (return 1).
const ROUTINE = 'F1_offenen_punkt_addieren_m0';
const RECORD = 0x20031000; // regression_64: n, xi, yi, sum_xi, sum_yi (64 bits each), sum_xi2, sum_xiyi
const POINT = 0x20031100; // dauer (64 bits), ereignisse, the byte offen
const M32 = (1n << 32n) - 1n;
const RECORD_FIELDS = ['n', 'xi', 'yi', 'sum_xi', 'sum_yi'];

function writeRecord(mcu, rec) {
  RECORD_FIELDS.forEach((f, i) => {
    mcu.writeUint32(RECORD + 8 * i, Number(rec[f] & M32));
    mcu.writeUint32(RECORD + 8 * i + 4, Number(rec[f] >> 32n));
  });
  writeZahl128(mcu, RECORD + 40, rec.sum_xi2);
  writeZahl128(mcu, RECORD + 56, rec.sum_xiyi);
}

function readRecord(mcu) {
  const u64 = (at) => (BigInt(mcu.readUint32(at + 4) >>> 0) << 32n) | BigInt(mcu.readUint32(at) >>> 0);
  const rec = Object.fromEntries(RECORD_FIELDS.map((f, i) => [f, u64(RECORD + 8 * i)]));
  rec.sum_xi2 = readZahl128(mcu, RECORD + 40);
  rec.sum_xiyi = readZahl128(mcu, RECORD + 56);
  return rec;
}

// What the portable accumulator does with the point; `products` false: the
// products are not added (the caller's part past the kernel's limits).
function reference(rec, dauer, ereignisse, products) {
  const xi = (rec.xi + dauer) & M64;
  const yi = (rec.yi + ereignisse) & M64;
  return {
    n: (rec.n + 1n) & M64, xi, yi, sum_xi: (rec.sum_xi + xi) & M64, sum_yi: (rec.sum_yi + yi) & M64,
    sum_xi2: products ? (rec.sum_xi2 + xi * xi) & M128 : rec.sum_xi2,
    sum_xiyi: products ? (rec.sum_xiyi + xi * yi) & M128 : rec.sum_xiyi,
  };
}

function callPoint(board, entry, rec, dauer, ereignisse, offen) {
  const { mcu } = board;
  const core = mcu.core;
  writeRecord(mcu, rec);
  mcu.writeUint32(POINT, Number(dauer & M32));
  mcu.writeUint32(POINT + 4, Number(dauer >> 32n));
  mcu.writeUint32(POINT + 8, Number(ereignisse));
  mcu.writeUint32(POINT + 12, offen ? 0xa5a5a501 : 0xa5a5a500); // the bytes after offen are not its own
  core.registers[0] = POINT;
  core.registers[1] = RECORD;
  for (const r of [4, 5, 6, 7]) core.registers[r] = 0x4040 + r;
  core.SP = CALL_STACK;
  core.LR = RETURN_TO | 1;
  core.PC = entry;
  for (let steps = 0; (core.PC & ~1) !== RETURN_TO; steps++) {
    assert.ok(steps < 1000, 'the routine returns');
    core.executeInstruction();
  }
  assert.equal(core.SP >>> 0, CALL_STACK, 'the stack is balanced');
  for (const r of [4, 5, 6, 7]) assert.equal(core.registers[r] >>> 0, 0x4040 + r, `r${r} is kept`);
  return {
    result: core.registers[0] >>> 0,
    rec: readRecord(mcu),
    offen: mcu.readUint32(POINT + 12) >>> 0,
  };
}

test('the waiting point\'s update on the ARM image gives the record the C accumulator gives', () => {
  const board = booted();
  const entry = board.symbol(ROUTINE).value & ~1;
  assert.ok(entry >= 0x20000000, `${ROUTINE} runs from SRAM (at 0x${entry.toString(16)})`);
  let checked = 0;
  let past = 0;
  const check = (rec, dauer, ereignisse) => {
    const got = callPoint(board, entry, rec, dauer, ereignisse, true);
    const xi = (rec.xi + dauer) & M64;
    const yi = (rec.yi + ereignisse) & M64;
    const kernel = xi < 1n << 47n && yi < 1n << 32n;
    const what = `dauer=0x${dauer.toString(16)} ereignisse=0x${ereignisse.toString(16)} ` +
      `record ${JSON.stringify(rec, (_, v) => (typeof v === 'bigint' ? `0x${v.toString(16)}` : v))}`;
    assert.equal(got.result, kernel ? 0 : 1, `the products left to the caller only past the limits, ${what}`);
    assert.deepEqual(got.rec, reference(rec, dauer, ereignisse, kernel), what);
    assert.equal(got.offen, 0xa5a5a500, `the point is closed, nothing else written, ${what}`);
    checked++;
    if (!kernel) past++;
  };

  const zero = { n: 0n, xi: 0n, yi: 0n, sum_xi: 0n, sum_yi: 0n, sum_xi2: 0n, sum_xiyi: 0n };
  // Without a waiting point nothing changes.
  const full = { n: M64, xi: 5n, yi: 7n, sum_xi: 1n, sum_yi: 2n, sum_xi2: 3n, sum_xiyi: 4n };
  const none = callPoint(board, entry, full, 100n, 3n, false);
  assert.equal(none.result, 0);
  assert.deepEqual(none.rec, full, 'no waiting point: the record stays');
  assert.equal(none.offen, 0xa5a5a500);

  // Carries across each word the routine keeps out of line, and the limits.
  const X47 = 1n << 47n;
  const Y32 = 1n << 32n;
  const edges = [
    [zero, 0n, 0n],
    [zero, 1n, 1n],
    [{ ...zero, n: M32 }, 10n, 1n], // n's low word carries
    [{ ...zero, n: M64 }, 10n, 1n], // n wraps
    [{ ...zero, xi: M32 }, 1n, 1n], // xi's low word carries
    [{ ...zero, xi: X47 - 2n }, 1n, 1n], // x = 2^47 - 1: the kernel's last
    [{ ...zero, xi: X47 - 1n }, 1n, 1n], // x = 2^47: past it
    [{ ...zero, xi: M64 }, 2n, 1n], // x wraps to 1
    [{ ...zero, yi: M32 - 1n }, 1n, 1n], // y = 2^32 - 1: the kernel's last
    [{ ...zero, yi: M32 }, 1n, 1n], // y's low word carries: y = 2^32, past it
    [{ ...zero, yi: Y32 + 5n }, 1n, 1n], // y above 32 bits
    [{ ...zero, yi: M64 }, 1n, 0xffffn], // y wraps below 2^32 again
    [{ ...zero, sum_xi: M32 }, 1n, 1n],
    [{ ...zero, sum_xi: M64 }, 1n, 1n],
    [{ ...zero, sum_yi: M32 }, 1n, 1n], // sum_yi's low word carries
    [{ ...zero, sum_yi: M64 }, 1n, 1n],
    [{ ...zero, sum_yi: M32, yi: Y32 }, 1n, 1n],
    [{ ...zero, sum_xi2: M128, sum_xiyi: M128 }, X47 - 1n, M32], // both products wrap past 2^128
    [{ n: M64, xi: X47 - 1n - 0xffffn, yi: M32 - 0xffffn, sum_xi: M64, sum_yi: M64, sum_xi2: M128, sum_xiyi: M128 },
      0xffffn, 0xffffn],
  ];
  for (const [rec, dauer, ereignisse] of edges) check(rec, dauer, ereignisse);

  // Random records and points: durations of up to 40 bits, counts of up to
  // 18 bits (x4 with the prescaler), records of every size, a share past the limits.
  const r = uniform(0xc0ffee);
  const word = () => BigInt(Math.floor(r() * 2 ** 32));
  const bits = (b) => ((word() << 96n) | (word() << 64n) | (word() << 32n) | word()) & ((1n << BigInt(b)) - 1n);
  const width = (max) => 1 + Math.floor(r() * max);
  for (let i = 0; i < 3000; i++) {
    const rec = {
      n: bits(width(64)), xi: bits(width(r() < 0.8 ? 47 : 64)), yi: bits(width(r() < 0.8 ? 32 : 64)),
      sum_xi: bits(width(64)), sum_yi: bits(width(64)), sum_xi2: bits(width(128)), sum_xiyi: bits(width(128)),
    };
    check(rec, bits(width(40)), bits(width(18)));
  }
  assert.ok(past > 300 && past < checked - 1500, `both ways taken (${past} of ${checked} past the limits)`);
});
