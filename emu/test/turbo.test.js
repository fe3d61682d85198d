// With the turbo jumper the image runs at 265.2 MHz, every divider follows
// the doubled clock, and the results stay the same.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, hostSimFor, imageFeatures, serialLines, waitsFor } from './support.js';

const features = imageFeatures();

test('turbo: the same result lines at the doubled clock', { skip: waitsFor(features, 'measurement', 'uart', 'resultText') }, () => {
  const args = ['--signal', '100e3', '--seconds', '3.6'];
  const normal = emuRun(args);
  const turbo = emuRun([...args, '--turbo']);
  assert.equal(normal.mcu.clkSys, 132600000);
  assert.equal(turbo.mcu.clkSys, 265200000);
  assert.equal(turbo.mcu.uart[1].baudRate, normal.mcu.uart[1].baudRate, 'the line keeps its rate');
  const lines = serialLines(turbo.lines);
  assert.ok(lines.length >= 2, JSON.stringify(lines));
  assert.deepEqual(lines, serialLines(normal.lines));
  const host = hostSimFor([...args, '--turbo']);
  if (host.skip) return;
  assert.deepEqual(lines, serialLines(host.run().split('\n')), 'as the host build with the jumper');
});
