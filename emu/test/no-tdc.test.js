// A board without the TDC: the measurement times out, the title lines of the
// display function return, nothing is sent, and the firmware keeps running.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, hostSimFor, imageFeatures, lcdLines, once, serialLines, waitsFor } from './support.js';

const TITLES = ['   Signal F?    ', '   Signal P?    '];
const ARGS = ['--no-tdc', '--signal', '1e6', '--seconds', '3.8', '--trace', 'lcd'];
const skip = waitsFor(imageFeatures(), 'measurement', 'lcd', 'titles');
const run = once(() => emuRun(ARGS));

test('no TDC: time-out titles on the display, the serial line silent, the firmware running', { skip }, () => {
  const board = run();
  assert.deepEqual(board.screen(), TITLES);
  assert.deepEqual(serialLines(board.lines), []);
  assert.equal(board.tdc.log.some((t) => t.opcode === 0x18), false, 'the chip is never started: its read-back failed');
  const ticks = board.exceptions.get(16) ?? 0;
  assert.ok(ticks > 3500, `the 1 ms tick goes on (${ticks})`);
});

const host = hostSimFor(ARGS);
test('no TDC: the host build shows the same', { skip: skip || host.skip }, () => {
  assert.deepEqual(lcdLines(host.run()), TITLES);
});
