// Trim and restarts on the real image: the trim potentiometer's correction,
// and the restarts from the interrupt side on a change of the prescaler or of
// the reference. Results from the firmware's globals, against the host build.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuResults, hostResults, hostSimFor, imageFeatures, once, waitsFor } from './support.js';

const skip = waitsFor(imageFeatures(), 'measurement');
const SECONDS = '3.3';

// The trim potentiometer on ADC input 2: found by the presence test, its
// reading filtered once per 1 ms tick in the main loop (from 2 s on, after the
// start screen), the internal reference corrected by (code - 2047) ppb. The
// filter divides with truncation, so coming down from its start value it
// stops within 29/30 ppb above the potentiometer's value.
const trimArgs = ['--signal', '10e6', '--pot', '2347', '--seconds', SECONDS];
test('trim potentiometer at 2347: the correction settles to +300 ppb and applies to the result', { skip }, () => {
  const { board, results } = emuResults(trimArgs);
  const k = board.readDouble('f_ref_korrektur');
  assert.ok(k >= 1 + 300e-9 - 1e-15 && k < 1 + 301e-9, `f_ref_korrektur ${k}`);
  const last = results[results.length - 1];
  assert.ok(last && last.t > 3, `a result after the filter settled: ${JSON.stringify(results)}`);
  assert.ok(Math.abs(last.f / (10e6 * k) - 1) < 1e-12, `${last.f} for a correction of ${k}`);
});

test('no trim potentiometer: the correction stays 1', { skip }, () => {
  const { board } = emuResults(['--signal', '1e3', '--pot', 'none', '--seconds', '2.3']);
  assert.equal(board.readDouble('f_ref_korrektur'), 1);
});

// Restarts from the interrupt side: a change of the automatic prescaler and a
// change of the reference abandon the running gate (its result is not shown);
// the shown results follow the new input or reference.
const RESTARTS = [
  ['1 MHz, then 50 MHz at 1.5 s: the prescaler switches in with a restart',
    ['--signal', '1e6', '--at', '1.5:signal:50e6'], [1e6, 50e6, 50e6]],
  ['10 MHz on a reference 1500 ppb fast, the external one from 1.5 s: restart, exact results',
    ['--signal', '10e6', '--ref-error-ppb', '1500', '--at', '1.5:ext-ref:on'], [10e6 / (1 + 1500e-9), 10e6, 10e6]],
];

for (const [name, args, expected] of RESTARTS) {
  const all = [...args, '--seconds', '3.7'];
  const run = once(() => emuResults(all));

  test(`${name}`, { skip }, () => {
    const { results } = run();
    assert.equal(results.length, expected.length, JSON.stringify(results));
    results.forEach((r, i) => assert.ok(Math.abs(r.f / expected[i] - 1) < 1e-12, `result ${i}: ${r.f} for ${expected[i]}`));
    assert.ok(results[1].t > 2.4, 'the gate under way at the switch was not shown');
  });

  const host = hostSimFor([...all, '--trace', 'results']);
  test(`${name}: as the host build's results`, { skip: skip || host.skip }, () => {
    const ours = run().results;
    const theirs = hostResults(host.run());
    assert.equal(theirs.length, ours.length);
    ours.forEach((r, i) => assert.ok(Math.abs(r.f / theirs[i].f - 1) < 1e-12, `result ${i}: ${r.f} here, ${theirs[i].f} there`));
  });
}
