// With the turbo jumper the image runs at 265.2 MHz, every divider follows
// the doubled clock, and the results stay the same.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, hostSimFor, imageFeatures, once, serialLines, waitsFor } from './support.js';

const ARGS = ['--signal', '100e3', '--seconds', '3.6'];
const skip = waitsFor(imageFeatures(), 'measurement', 'uart', 'resultText');
const normal = once(() => emuRun(ARGS));
const turbo = once(() => emuRun([...ARGS, '--turbo']));

test('turbo: the same result lines at the doubled clock', { skip }, () => {
  assert.equal(normal().mcu.clkSys, 132600000);
  assert.equal(turbo().mcu.clkSys, 265200000);
  assert.equal(turbo().mcu.uart[1].baudRate, normal().mcu.uart[1].baudRate, 'the line keeps its rate');
  const lines = serialLines(turbo().lines);
  assert.ok(lines.length >= 2, JSON.stringify(lines));
  assert.deepEqual(lines, serialLines(normal().lines));
});

const host = hostSimFor([...ARGS, '--turbo']);
test('turbo: the same lines as the host build with the jumper', { skip: skip || host.skip }, () => {
  assert.deepEqual(serialLines(turbo().lines), serialLines(host.run().split('\n')));
});
