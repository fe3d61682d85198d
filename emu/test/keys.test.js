// The keys on the display's data lines, driven through the chip's registers on
// a board without an image: the levels with and without the chip's drivers,
// keys held together, the bounce, and the `key` action's syntax.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { parseArgs, UsageError } from '../lib/options.js';
import { bareBoard, idle, ioCtrl, pad, SIO } from './support.js';

const KEY_LINES = 0x1c0; // GPIO 6..8
const SCAN_PAD = 0x4a; // input enabled, pull-up, Schmitt trigger

function keyBoard(options) {
  const board = bareBoard(options);
  const m = board.mcu;
  for (let n = 6; n <= 9; n++) {
    m.writeUint32(ioCtrl(n), 5);
    m.writeUint32(pad(n), SCAN_PAD);
  }
  return board;
}

// What the key scan reads: GPIO 6..8 as inputs with their pull-ups.
function scanCode(board) {
  board.mcu.writeUint32(SIO.OE_CLR, KEY_LINES);
  return (~board.mcu.readUint32(SIO.GPIO_IN) >>> 6) & 7;
}

const K = { A: 1, B: 2, C: 4, D: 8 };

test('keys pull their code onto GPIO 6..8; keys held together the OR of their codes', () => {
  const board = keyBoard();
  for (const [keys, code] of [['A', 1], ['B', 2], ['C', 3], ['D', 4], ['A+B', 3], ['A+D', 5], ['B+D', 6], ['C+D', 7]]) {
    const bits = keys.split('+').reduce((k, n) => k | K[n], 0);
    assert.equal(scanCode(board), 0, `nothing held before ${keys}`);
    board.keys.press(bits);
    assert.equal(scanCode(board), code, keys);
    assert.ok(board.mcu.readUint32(SIO.GPIO_IN) & (1 << 9), `D7 keeps its pull-up with ${keys}`);
    board.keys.release(bits);
  }
  assert.equal(scanCode(board), 0);
});

test('the chip driving the display bus sets the lines whatever is held', () => {
  const board = keyBoard();
  board.keys.press(K.C | K.D);
  assert.equal(scanCode(board), 7);
  const m = board.mcu;
  m.writeUint32(SIO.OE_SET, 0x3c0);
  for (const nibble of [0xf, 0x5, 0xa, 0x0]) {
    m.writeUint32(SIO.OUT_CLR, 0x3c0);
    m.writeUint32(SIO.OUT_SET, nibble << 6);
    assert.equal((m.readUint32(SIO.GPIO_IN) >>> 6) & 0xf, nibble, `nibble ${nibble}`);
  }
  assert.equal(scanCode(board), 7, 'the keys pull again once the chip lets go');
});

// Changes of GPIO 6 in 20 us steps over `seconds`, from the level `last`.
function lineChanges(board, seconds, state) {
  const changes = [];
  const end = board.mcu.clock.nanos + seconds * 1e9;
  const look = () => {
    const level = board.pins.level[6];
    if (level !== state.last) {
      state.last = level;
      changes.push(board.mcu.clock.nanos);
    }
  };
  look();
  while (board.mcu.clock.nanos < end) {
    idle(board, 20e-6);
    look();
  }
  return changes;
}

test('a bouncing key chatters for the bounce time, then settles; the same seed repeats it', () => {
  const chatter = (seed, bounceMs) => {
    const board = keyBoard({ seed, bounceMs });
    const state = { last: board.pins.level[6] };
    assert.equal(state.last, true);
    const t0 = board.mcu.clock.nanos;
    board.keys.tap(K.A, 0.05);
    const press = lineChanges(board, 0.04, state);
    const release = lineChanges(board, 0.06, state);
    return { t0, press, release, level: state.last };
  };
  const a = chatter(3, 10);
  assert.ok(a.press.length >= 3 && a.press.length % 2 === 1, `press: ${a.press.length} changes, ends closed`);
  assert.ok(a.press.at(-1) <= a.t0 + 10e6 + 20e3, 'settled within the bounce time');
  assert.ok(a.release.length >= 3 && a.release.length % 2 === 1, `release: ${a.release.length} changes, ends open`);
  assert.ok(a.release[0] >= a.t0 + 50e6 && a.release.at(-1) <= a.t0 + 60e6 + 20e3);
  assert.equal(a.level, true);
  assert.deepEqual(chatter(3, 10), a);
  assert.notDeepEqual(chatter(4, 10).press, a.press);
  const clean = chatter(3, 0);
  assert.equal(clean.press.length + clean.release.length, 2, 'no bounce: one change each way');
});

test('the key action: K, K+L, an optional time; bad ones are refused', () => {
  const at = (text) => parseArgs(['--at', text]).at[0];
  assert.deepEqual(at('1:key:A'), { t: 1, kind: 'key', arg: { keys: K.A, seconds: 0.1 } });
  assert.deepEqual(at('1:key:a+d:0.5'), { t: 1, kind: 'key', arg: { keys: K.A | K.D, seconds: 0.5 } });
  for (const bad of ['1:key:E', '1:key:A+A', '1:key:AB', '1:key:A:0', '1:key:A:', '1:key:A:x', '1:key:A+']) {
    assert.throws(() => parseArgs(['--at', bad]), UsageError, bad);
  }
  assert.equal(parseArgs(['--bounce-ms', '20']).bounceMs, 20);
  assert.throws(() => parseArgs(['--bounce-ms', '-1']), UsageError);
});
