// With the turbo jumper the image runs at 265.2 MHz, every divider follows
// the doubled clock, and the results stay the same.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuResults, hostSimFor, imageFeatures, once, serialLines, waitsFor } from './support.js';

const ARGS = ['--signal', '100e3', '--seconds', '3.3'];
const features = imageFeatures();
const normal = once(() => emuResults(ARGS));
const turbo = once(() => emuResults([...ARGS, '--turbo']));

test('turbo: clk_sys doubled, the dividers set up from it', { skip: waitsFor(features, 'measurement') }, () => {
  const { board } = turbo();
  const m = board.mcu;
  assert.equal(normal().board.mcu.clkSys, 132600000);
  assert.equal(m.clkSys, 265200000);
  assert.equal(m.pwm.channels[6].top, Math.floor(265200000 / 5000000) - 1, 'sub-interval slice');
  assert.equal(m.pwm.channels[7].top, Math.floor(265200000 / 100000) - 1, '1 ms slice');
  assert.equal(m.spi[1].clockDivisor, 6, 'SPI clock 44.2 MHz');
  assert.ok(Math.abs(board.uartBaud() / normal().board.uartBaud() - 1) < 1e-3, 'the line keeps its rate');
});

test('turbo: the same results as at 132.6 MHz', { skip: waitsFor(features, 'measurement') }, () => {
  const ours = turbo().results;
  const base = normal().results;
  assert.ok(ours.length >= 3, JSON.stringify(ours));
  assert.equal(ours.length, base.length);
  ours.forEach((r, i) => assert.ok(Math.abs(r.f / base[i].f - 1) < 1e-12, `${r.f} against ${base[i].f}`));
});

test('turbo: the same result lines on the serial line', { skip: waitsFor(features, 'measurement', 'uart', 'resultText') }, () => {
  const lines = serialLines(turbo().board.lines);
  assert.ok(lines.length >= 2, JSON.stringify(lines));
  assert.deepEqual(lines, serialLines(normal().board.lines));
});

const host = hostSimFor([...ARGS, '--turbo']);
test('turbo: the same lines as the host build with the jumper', { skip: waitsFor(features, 'measurement', 'uart', 'resultText') || host.skip }, () => {
  assert.deepEqual(serialLines(turbo().board.lines), serialLines(host.run().split('\n')));
});
