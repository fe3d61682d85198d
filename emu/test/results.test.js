// Results of the real image against the host build: the serial result lines
// for the same input, and the sub-interval interrupt's cost on the M0+.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, hostSimFor, imageFeatures, serialLines, waitsFor } from './support.js';

const UNIT = { Hz: 1, kHz: 1e3, MHz: 1e6 };
const features = imageFeatures();
const skip = waitsFor(features, 'measurement', 'uart', 'resultText');

// Long enough for two shown results (the first after the restart is discarded,
// the start screen holds the display for 2 s), short of the next gate end.
const SECONDS = '3.6';

for (const hz of [1e3, 100e3]) {
  test(`${hz} Hz: serial result lines equal to the host build's`, { skip }, () => {
    const args = ['--signal', String(hz), '--seconds', SECONDS];
    const board = emuRun(args, { isrCycles: hz >= 100e3 });
    const lines = serialLines(board.lines);
    assert.ok(lines.length >= 2, `results sent: ${JSON.stringify(lines)}`);
    for (const line of lines) {
      const m = /^\s*(-?[\d.]+)\s*(Hz|kHz|MHz)\s*$/.exec(line);
      assert.ok(m, `a frequency line: '${line}'`);
      const value = Number(m[1]) * UNIT[m[2]];
      assert.ok(Math.abs(value / hz - 1) < 1e-10, `${line} for ${hz} Hz`);
    }
    if (hz >= 100e3) {
      // every sub-interval brings a point, each handled well within its sub-interval
      const f = board.isrFigures();
      assert.ok(f, 'the handler took points');
      assert.ok(f.max < f.subInterval, `worst ${f.max} of ${f.subInterval} cycles`);
      const subIntervalsPerSecond = board.mcu.clkSys / f.subInterval;
      assert.ok(f.count > 0.999 * subIntervalsPerSecond * (Number(SECONDS) - 0.2), `${f.count} points`);
    }
    const host = hostSimFor(args);
    if (host.skip) {
      test.diagnostic?.(host.skip);
      return;
    }
    assert.deepEqual(lines, serialLines(host.run().split('\n')), 'the host build sends the same lines');
  });
}
