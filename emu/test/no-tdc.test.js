// A board without the TDC: the measurement times out, the title lines of the
// display function return, nothing is sent, and the firmware keeps running.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, hostSimFor, imageFeatures, lcdLines, noWarnings, once, serialLines, waitsFor } from './support.js';

const TITLES = ['   Signal F?    ', '   Signal P?    '];
const ARGS = ['--no-tdc', '--signal', '1e6', '--seconds', '3.8', '--trace', 'lcd'];
const features = imageFeatures();

// The run, with the time-out counter sampled every 10 ms.
const run = once(() => {
  const board = emuRun(ARGS.map((a, i) => (ARGS[i - 1] === '--seconds' ? '0.01' : a)));
  const timeouts = [];
  for (let t = 0.02; t < 3.8 + 1e-9; t += 0.01) {
    board.run(t);
    timeouts.push(board.readWord('F1_timeout_counter'));
  }
  noWarnings(board);
  return { board, timeouts };
});

test('no TDC: the chip is never started, the measurement times out and restarts', { skip: waitsFor(features, 'measurement') }, () => {
  const { board, timeouts } = run();
  assert.equal(board.tdc.log.some((t) => t.opcode === 0x18), false, 'no start: the configuration did not read back');
  const timeout = board.readWord('F1_timeout');
  let restarts = 0;
  for (let i = 1; i < timeouts.length; i++) if (timeouts[i] < timeouts[i - 1]) restarts++;
  assert.ok(restarts >= 2, `time-outs: ${restarts}`);
  assert.ok(Math.max(...timeouts) <= timeout + 20, `counter up to ${Math.max(...timeouts)} of ${timeout}`);
  const ticks = board.exceptions.get(16) ?? 0;
  assert.ok(ticks > 3500, `the 1 ms tick goes on (${ticks})`);
});

test('no TDC: time-out titles on the display, the serial line silent', { skip: waitsFor(features, 'measurement', 'lcd', 'titles') }, () => {
  const { board } = run();
  assert.deepEqual(board.screen(), TITLES);
  assert.deepEqual(serialLines(board.lines), []);
});

const host = hostSimFor(ARGS);
test('no TDC: the host build shows the same', { skip: waitsFor(features, 'measurement', 'lcd', 'titles') || host.skip }, () => {
  assert.deepEqual(lcdLines(host.run()), TITLES);
});
