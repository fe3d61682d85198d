// Results of the real image against the host build: the serial result lines
// for the same input, and the sub-interval interrupt's cost on the M0+.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, hostSimFor, imageFeatures, lcdLines, once, serialLines, waitsFor } from './support.js';

const UNIT = { Hz: 1, kHz: 1e3, MHz: 1e6 };
const skip = waitsFor(imageFeatures(), 'measurement', 'uart', 'resultText');
// Long enough for two shown results (the first after the restart is discarded,
// the start screen holds the display for 2 s), short of the next gate end.
const SECONDS = 3.6;

for (const hz of [1e3, 100e3]) {
  const args = ['--signal', String(hz), '--seconds', String(SECONDS)];
  const run = once(() => emuRun(args, { isrCycles: true }));

  test(`${hz} Hz: result lines on the serial line`, { skip }, () => {
    const lines = serialLines(run().lines);
    assert.ok(lines.length >= 2, `results sent: ${JSON.stringify(lines)}`);
    for (const line of lines) {
      const m = /^\s*(-?[\d.]+)\s*(Hz|kHz|MHz)\s*$/.exec(line);
      assert.ok(m, `a frequency line: '${line}'`);
      const value = Number(m[1]) * UNIT[m[2]];
      assert.ok(Math.abs(value / hz - 1) < 1e-10, `${line} for ${hz} Hz`);
    }
  });

  const host = hostSimFor(args);
  test(`${hz} Hz: the same lines and display as the host build`, { skip: skip || host.skip }, () => {
    const out = host.run();
    assert.deepEqual(serialLines(run().lines), serialLines(out.split('\n')));
    assert.deepEqual(run().screen(), lcdLines(out));
  });
}

// At 100 kHz every sub-interval carries an edge: the handler takes a point in
// each, and must end well within it.
test('100 kHz: a point in every sub-interval, each handled within its sub-interval', { skip: waitsFor(imageFeatures(), 'measurement') }, () => {
  // 10 ms gates from 1.3 s on: every gate end restarts slice 6, so the 1 ms
  // tick meets a point's entry at many phases, whatever the main loop's timing.
  const board = emuRun(['--signal', '100e3', '--seconds', '2.5', '--at', '1.3:serial:.10A'], { isrCycles: true });
  const f = board.isrFigures();
  assert.ok(f, 'the handler took points');
  assert.ok(f.max < f.subInterval, `worst ${f.max} of ${f.subInterval} cycles`);
  // Every entry is of one kind, and the worst of all is the worst of a kind.
  const [point, tick, sample] = f.byKind;
  assert.equal(point.count + tick.count + sample.count, f.count);
  assert.equal(Math.max(point.max, tick.max, sample.max), f.max);
  assert.ok(tick.count > 0 && point.count > tick.count, `${point.count} point-only, ${tick.count} with the 1 ms tick`);
  // A quarter of the sub-interval for the point, also with the 1 ms tick
  // in the same entry; a key sample adds its microsecond wait on top.
  for (const [what, k] of [['point only', point], ['with the 1 ms tick', tick]]) {
    assert.ok(k.max <= 0.25 * f.subInterval, `${what}: ${k.max} of ${f.subInterval} cycles`);
  }
  const perSecond = board.mcu.clkSys / f.subInterval;
  const measuring = 2.5 - board.measurementStart;
  assert.ok(f.count >= 0.999 * perSecond * measuring - 10, `${f.count} points in ${measuring.toFixed(3)} s`);
});
