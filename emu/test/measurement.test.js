// The measurement on the real instruction set: TDC driver, PIO and DMA
// capture, the 64/128-bit sums without a 64-bit multiply, the evaluation and
// the correction, read from the firmware's own result globals. Compared with
// the host build's --trace results for the same scenario.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuResults, hostResults, hostSimFor, imageFeatures, once, waitsFor } from './support.js';

const skip = waitsFor(imageFeatures(), 'measurement');
const SECONDS = '3.4'; // three shown results: at about 1.3, 2.3 and 3.3 s (the first start-up writes the EEPROM's defaults)

const CASES = [
  // [name, options, expected frequency]
  ['1 kHz', ['--signal', '1e3'], 1e3],
  ['50 MHz, prescaler in after the automatic switch', ['--signal', '50e6'], 50e6],
  ['10 MHz with the external reference (internal one 1500 ppb off)', ['--signal', '10e6', '--ext-ref', '--ref-error-ppb', '1500'], 10e6],
  ['10 MHz, internal reference 1500 ppb fast, no offset set', ['--signal', '10e6', '--ref-error-ppb', '1500'], 10e6 / (1 + 1500e-9)],
];

// LED (GPIO 15 and 25): every level change, with its time.
function watchLed(board) {
  board.led = [];
  board.led25 = [];
  board.pins.watch(15, (high) => board.led.push({ high, t: board.mcu.clock.nanos / 1e9 }));
  board.pins.watch(25, (high) => board.led25.push({ high, t: board.mcu.clock.nanos / 1e9 }));
}

for (const [name, args, expected] of CASES) {
  const all = [...args, '--seconds', SECONDS];
  const run = once(() => emuResults(all, {}, { setup: watchLed }));

  test(`${name}: every result from the second shown on within 1e-12`, { skip }, () => {
    const { results } = run();
    assert.ok(results.length >= 3, `shown results: ${JSON.stringify(results)}`);
    for (const r of results.slice(1)) {
      assert.ok(Math.abs(r.f / expected - 1) < 1e-12, `${r.f} at ${r.t} s for ${expected}`);
      // first to last point of a gate (one period less at 1 kHz); a gate ends when the
      // main loop gets to it, and drawing the display delays it by some ms
      assert.ok(r.eff > 0.998 && r.eff < 1.01, `gate of ${r.eff} s`);
    }
  });

  if (expected === 1e3) {
    test(`${name}: the LED lights for 50 ms at every shown result`, { skip }, () => {
      const { board, results } = run();
      const pulses = [];
      for (let i = 0; i + 1 < board.led.length; i++) {
        if (board.led[i].high && !board.led[i + 1].high) pulses.push({ at: board.led[i].t, ms: (board.led[i + 1].t - board.led[i].t) * 1e3 });
      }
      assert.deepEqual(board.led25, board.led, 'GPIO 25 together with GPIO 15');
      assert.equal(pulses.length, results.length, JSON.stringify(pulses));
      pulses.forEach((p, i) => {
        assert.ok(Math.abs(p.ms - 50) <= 1.5, `pulse of ${p.ms} ms`);
        assert.ok(p.at <= results[i].t && results[i].t - p.at < 0.03, `pulse at ${p.at} s, result sampled at ${results[i].t} s`);
      });
    });
  }

  const host = hostSimFor([...all, '--trace', 'results']);
  test(`${name}: as the host build's results`, { skip: skip || host.skip }, () => {
    const ours = run().results;
    const theirs = hostResults(host.run());
    assert.equal(theirs.length, ours.length, 'as many shown results');
    ours.forEach((r, i) => {
      assert.ok(Math.abs(r.f / theirs[i].f - 1) < 1e-12, `result ${i}: ${r.f} here, ${theirs[i].f} there`);
      assert.ok(Math.abs(r.t - theirs[i].t) < 0.05, `result ${i} at ${r.t} s here, ${theirs[i].t} s there`);
    });
  });
}
