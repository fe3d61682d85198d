// The keys on the real image at a 1 ms gate, set over the serial line: a
// short A changes the display function, a short D opens the menu and a long
// D leaves it, each as long after the press as at a 1 s gate; the results go
// on reaching the serial line, and the screens are those of the host build.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, hostSimFor, imageFeatures, once, serialLines, waitsFor } from './support.js';

const skip = waitsFor(imageFeatures(), 'measurement', 'lcd', 'menus', 'serialCommands');
const TAP_A = 3.0;
const TAP_D = 3.5; // released at 3.6 s
const LONG_D = 4.2; // held 1.2 s
const ARGS = ['--seconds', '5.8', '--trace', 'lcd',
  '--at', '2.3:serial:.1A', '--at', `${TAP_A}:key:A`, '--at', `${TAP_D}:key:D`, '--at', `${LONG_D}:key:D:1.2`];

const FREQUENZ = '    Frequenz    ';
const MENU = '| Einstellungen  |   Eingang F1   |';

const run = once(() => emuRun(ARGS));
const screens = (lines) => lines.map((l) => /^T=(\S+) LCD (\|(.*)\|(.*)\|)$/.exec(l)).filter(Boolean)
  .map((m) => ({ t: Number(m[1]), s: m[2], line1: m[3] }));
// The first screen from `from` on that passes `pass`.
const first = (list, from, pass) => list.find((c) => c.t >= from && pass(c));

test('at a 1 ms gate A, D and a long D are taken in their times', { skip }, () => {
  const board = run();
  const shown = screens(board.lines);
  // A: 50 to 60 ms after the press (debounce, phase of the 10 ms samples).
  const a = first(shown, TAP_A, (c) => c.line1 === FREQUENZ);
  assert.ok(a, `function 1 never shown: ${JSON.stringify(shown)}`);
  assert.ok(a.t >= TAP_A + 0.05 && a.t < TAP_A + 0.075, `A taken at ${a.t}`);
  // D: reported at its release (3.6 s), accepted 50 to 60 ms later.
  const menu = first(shown, TAP_D, (c) => c.s === MENU);
  assert.ok(menu, 'the menu never opened');
  assert.ok(menu.t >= TAP_D + 0.15 && menu.t < TAP_D + 0.175, `menu opened at ${menu.t}`);
  assert.ok(shown.filter((c) => c.t > TAP_D && c.t < LONG_D).every((c) => c.t < menu.t || c.s === MENU),
    'one D: the menu stays on its first screen');
  // The long D: 700 ms after the press was accepted.
  const left = first(shown, LONG_D, (c) => c.line1 === FREQUENZ);
  assert.ok(left, 'the long D did not leave the menu');
  assert.ok(left.t >= LONG_D + 0.75 && left.t < LONG_D + 0.775, `left at ${left.t}`);
  assert.ok(shown.filter((c) => c.t > left.t).every((c) => c.line1 === FREQUENZ), 'the release opened nothing');
  assert.equal(board.mcu.readUint8(board.symbol('anzeige_funktion').value), 1);
  assert.equal(board.readWord('F1_messzeit'), 1);
});

test('the serial line carries a result every few ms throughout', { skip }, () => {
  const lines = run().lines.map((l) => /^T=(\S+) SERIAL (.*)$/.exec(l)).filter(Boolean).map((m) => ({ t: Number(m[1]), text: m[2] }));
  const late = lines.filter((l) => l.t > 2.5);
  assert.ok(late.length > 500, `${late.length} results after the gate change`);
  for (const l of late) assert.equal(l.text, '10.0000000000 MHz');
  const gaps = late.slice(1).map((l, i) => l.t - late[i].t);
  assert.ok(Math.max(...gaps) < 0.02, `the longest gap ${Math.max(...gaps)} s`);
});

// The screens that stood for 10 ms or more (a redraw's moment between its
// lines lasts as long as the instructions, longer in the emulator).
function steadyScreens(lines) {
  const changes = screens(lines);
  return changes.filter((c, i) => i + 1 === changes.length || changes[i + 1].t - c.t >= 0.01).map((c) => c.s);
}

const host = hostSimFor(ARGS);
test('the same screens and results as the host build', { skip: skip || host.skip }, () => {
  const out = host.run().split('\n');
  assert.deepEqual(steadyScreens(run().lines), steadyScreens(out));
  assert.deepEqual([...new Set(serialLines(run().lines))], [...new Set(serialLines(out))]);
});
