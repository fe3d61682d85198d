// The menu walked with the keys on the real image: open it with D, enter the
// gate-time editor with D, hold B to shorten the gate, leave with a long D;
// the results then come with the new gate, as on the host build.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { USAGE } from '../lib/options.js';
import { emuResults, hostResults, hostSimFor, imageFeatures, once, waitsFor } from './support.js';

const skip = waitsFor(imageFeatures(), 'measurement', 'lcd', 'menus');
// B held for 4 s: 1 at the press, 17 repeats of 1, then 16 repeats of 10
// (repeats 700 ms after the press, then every 100 ms): 1000 - 178 = 822 ms.
// The release falls between two repeats, 40 ms from each, so that the few
// milliseconds by which the emulated run is later do not change the count.
const ARGS = ['--seconds', '10', '--signal', '100e3', '--trace', 'lcd',
  '--at', '2.3:key:D', '--at', '2.6:key:D', '--at', '3:key:B:4', '--at', '7.2:key:D:1'];
const NEW_GATE_MS = 822;
const LEFT_AT = 8.0; // the long press is reported 0.76 s after it began

// With the EEPROM model the walk starts on an erased memory, which then
// holds the new gate time at its address (32, four bytes, low byte first);
// the host build's run keeps its memory in a file.
const EEPROM = USAGE.includes('--eeprom FILE');
const dir = EEPROM ? mkdtempSync(join(tmpdir(), 'counter-menu-')) : null;
const GATE_ADDRESS = 32;

const run = once(() => emuResults(ARGS));
const emuEeprom = () => Buffer.from(run().board.eeprom.memory);
const screens = (lines) => lines.map((l) => / LCD (\|.*\|)$/.exec(l)?.[1]).filter(Boolean);
// The screens that stood for 10 ms or more: the editor's values and titles,
// not the moment between clearing line 1 and line 2, whose length follows
// the instruction times (longer in the emulator than on the host model).
function steadyScreens(lines) {
  const changes = lines.map((l) => /^T=(\S+) LCD (\|.*\|)$/.exec(l)).filter(Boolean).map((m) => ({ t: Number(m[1]), s: m[2] }));
  return changes.filter((c, i) => i + 1 === changes.length || changes[i + 1].t - c.t >= 0.01).map((c) => c.s);
}

test('D opens the menu, D the gate-time editor; B held steps and accelerates; a long D leaves', { skip }, () => {
  const shown = screens(run().board.lines);
  const at = (text) => shown.indexOf(text);
  const menu = at('| Einstellungen  |   Eingang F1   |');
  const editor = at('|  F1 Messzeit   |     1000       |');
  assert.ok(menu >= 0 && editor > menu, `menu, then the editor: ${JSON.stringify(shown)}`);
  const values = shown.slice(editor).map((s) => /^\| {2}F1 Messzeit {3}\| +(\d+) +\|$/.exec(s)?.[1]).filter(Boolean).map(Number);
  const steps = values.slice(1).map((v, i) => values[i] - v);
  assert.deepEqual(steps, [...Array(18).fill(1), ...Array(16).fill(10)], `values ${values.join(' ')}`);
  assert.equal(values.at(-1), NEW_GATE_MS);
  const after = shown.slice(shown.lastIndexOf(`|  F1 Messzeit   |      ${NEW_GATE_MS}       |`) + 1);
  assert.ok(after.length && after.every((s) => !s.includes('Messzeit') && !s.includes('Timeout')),
    `the long D left the menu at once: ${JSON.stringify(after)}`);
  assert.match(after.at(-1), /^\|F .*\|P .*\|$/, 'the measurement display again');
  assert.equal(run().board.readWord('F1_messzeit'), NEW_GATE_MS);
});

test('the results go on while the menu is open and then come with the new gate', { skip }, () => {
  const { results } = run();
  const inMenu = results.filter((r) => r.t > 2.6 && r.t < LEFT_AT);
  assert.ok(inMenu.length >= 4, `results while the menu is open: ${inMenu.length}`);
  const late = results.filter((r) => r.t > LEFT_AT);
  assert.ok(late.length >= 1, 'results with the new gate');
  for (const r of late) {
    assert.ok(Math.abs(r.eff - NEW_GATE_MS / 1000) < 1e-3, `gate ${r.eff} s`);
    assert.ok(Math.abs(r.f / 100e3 - 1) < 1e-10, `f ${r.f}`);
  }
});

test('the new gate time is in the EEPROM file', { skip: skip || (!EEPROM && 'waits for the EEPROM model in the emulator') }, () => {
  assert.equal(emuEeprom().readUInt32LE(GATE_ADDRESS), NEW_GATE_MS);
});

const host = hostSimFor([...ARGS, '--trace', 'results', '--state', ...(EEPROM ? ['--eeprom', join(dir, 'host.bin')] : [])]);
test('the same screens, gate time and results as the host build', { skip: skip || host.skip }, () => {
  const out = host.run();
  assert.deepEqual(steadyScreens(run().board.lines), steadyScreens(out.split('\n')));
  assert.match(out, new RegExp(`^F1_messzeit=${NEW_GATE_MS}$`, 'm'));
  if (EEPROM) assert.deepEqual(emuEeprom(), readFileSync(join(dir, 'host.bin')), 'the same EEPROM contents');
  const hostLate = hostResults(out).filter((r) => r.t > LEFT_AT);
  const emuLate = run().results.filter((r) => r.t > LEFT_AT);
  assert.equal(emuLate.length, hostLate.length);
  emuLate.forEach((r, i) => {
    assert.ok(Math.abs(r.eff - hostLate[i].eff) < 1e-3, `gate ${r.eff} against ${hostLate[i].eff}`);
    assert.ok(Math.abs(r.f / hostLate[i].f - 1) < 1e-12, `f ${r.f} against ${hostLate[i].f}`);
  });
});
