// A board without the TDC: the measurement times out, the title lines of the
// display function return, nothing is sent, and the firmware keeps running.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, hostSimFor, imageFeatures, serialLines, waitsFor } from './support.js';

const TITLES = ['   Signal F?    ', '   Signal P?    '];
const features = imageFeatures();

test('no TDC: time-out titles on the display, the serial line silent', { skip: waitsFor(features, 'measurement', 'lcd') }, () => {
  const args = ['--no-tdc', '--signal', '1e6', '--seconds', '3.8', '--trace', 'lcd'];
  const board = emuRun(args);
  assert.deepEqual(board.screen(), TITLES);
  assert.deepEqual(serialLines(board.lines), []);
  assert.equal(board.tdc.log.some((t) => t.opcode === 0x18), false, 'the chip is never started: its read-back failed');
  const ticks = board.exceptions.get(16) ?? 0;
  assert.ok(ticks > 3500, `the 1 ms tick goes on (${ticks})`);
  const titles = board.lines.filter((l) => l.endsWith(`|${TITLES[0]}|${TITLES[1]}|`));
  assert.ok(titles.length >= 1, 'titles shown after the time-out');
  const host = hostSimFor(args);
  if (host.skip) return;
  const out = host.run();
  assert.ok(out.includes(`LCD1 |${TITLES[0]}|`) && out.includes(`LCD2 |${TITLES[1]}|`), 'the host build shows the same');
});
