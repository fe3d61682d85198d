// The display driver on the real instruction set against the display model:
// the start screen, the controller's set-up order, its glyphs, busy polling.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, hostSimFor, imageFeatures, lcdLines, once, waitsFor } from './support.js';

const START = ['Zorv Varnik-TQ40', 'V1.2  2023-11-08'];
// 8-bit set-up, the switch to 4 bits, then the commands in their order, then CGRAM
const SET_UP = [0x30, 0x30, 0x30, 0x20, 0x28, 0x28, 0x08, 0x06, 0x17, 0x01, 0x02, 0x0c, 0x01, 0x40];
const GLYPHS = [
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x1f, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x00, // mean
  0x1f, 0x04, 0x0e, 0x15, 0x04, 0x04, 0x04, 0x00, // maximum
  0x04, 0x04, 0x04, 0x15, 0x0e, 0x04, 0x1f, 0x00, // minimum
  ...new Array(32).fill(0),
];
const ARGS = ['--signal', '0', '--seconds', '1.9', '--trace', 'lcd'];
const skip = waitsFor(imageFeatures(), 'lcd');
const run = once(() => emuRun(ARGS));

test('start screen from the display set-up until 2 s', { skip }, () => {
  const board = run();
  assert.deepEqual(board.screen(), START);
  const traces = board.lines.filter((l) => l.includes(' LCD |'));
  const first = traces.findIndex((l) => l.endsWith(`|${START[0]}|${START[1]}|`));
  assert.ok(first >= 0, 'the start screen appeared');
  assert.ok(Number(traces[first].slice(2, traces[first].indexOf(' '))) < 0.3, `early: ${traces[first]}`);
  assert.equal(traces.length - 1, first, 'and nothing changed it before 2 s');
});

test('display set-up: command order, the glyphs in CGRAM, busy-flag polling', { skip }, () => {
  const lcd = run().lcd;
  assert.deepEqual(lcd.instructions.slice(0, SET_UP.length), SET_UP);
  assert.deepEqual([...lcd.cgram], GLYPHS);
  assert.equal(lcd.writesWhileBusy, 0, 'every write after the 4-bit switch waited for the busy flag');
  assert.ok(lcd.busyReads > 0, 'the polls met the busy flag (clear takes 1.52 ms)');
});

const host = hostSimFor(ARGS);
test('the host build shows the same start screen', { skip: skip || host.skip }, () => {
  assert.deepEqual(lcdLines(host.run()), run().screen());
});
