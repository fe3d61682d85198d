// A debugger loads the image again and jumps to its entry point while the
// image measures, without a chip reset (a load-and-run): the NVIC enables,
// the PWM slices, the TIMER's alarm, DMA and PIO are all still live while
// the start-up code writes .data (with the SRAM vector table and the
// handlers) and .bss. The start-up must keep every handler out until main
// enables its interrupt again, and the image must then measure as after a
// power-up.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Board } from '../lib/board.js';
import { parseArgs } from '../lib/options.js';
import { imageFeatures, noWarnings, once, requireImage, serialLines, waitsFor } from './support.js';

const ENTRY_AT = 1.6; // during the second gate of a 100 kHz measurement
const SECONDS = 5.9;
const IRQ_NAMES = { 16: 'TIMER_IRQ_0', 20: 'PWM_IRQ_WRAP' };
const START_SCREEN = '|Zorv Varnik-TQ40|V1.2  2023-11-08|';

// The run, with what happened from the entry on: handler entries before the
// image enabled their interrupt again (NVIC ISER written after the entry).
const run = once(() => {
  const options = parseArgs(['--signal', '100e3', '--seconds', String(SECONDS), '--trace', 'lcd',
    '--debugger-entry', String(ENTRY_AT)]);
  const lines = [];
  const board = new Board({ ...options, elf: requireImage() }, (line) => lines.push(line));
  board.lines = lines;
  const early = [];
  let enabled = null; // IRQs the image enabled since the entry; null before it
  board.onDebuggerEntry = () => { enabled = 0; };
  const ppb = board.mcu.ppb;
  const write = ppb.writeUint32.bind(ppb);
  ppb.writeUint32 = (offset, value) => {
    if (offset === 0x100 && enabled !== null) enabled |= value; // NVIC ISER
    write(offset, value);
  };
  const core = board.mcu.core;
  const entry = core.exceptionEntry.bind(core);
  core.exceptionEntry = (n) => {
    if (enabled !== null && n >= 16 && !(enabled & (1 << (n - 16)))) {
      early.push({ irq: IRQ_NAMES[n] ?? `IRQ ${n - 16}`, at: board.mcu.clock.nanos / 1e9, pc: board.where(core.PC) });
    }
    entry(n);
  };
  board.run(SECONDS);
  return { board, early };
});

const skip = waitsFor(imageFeatures(), 'measurement', 'uart', 'lcd', 'resultText');

test('entered by a debugger with the peripherals running, no handler runs before main enables it', { skip }, () => {
  const { board, early } = run();
  assert.equal(board.debuggerEntries, 1, 'the entry happened');
  assert.deepEqual(early.slice(0, 3), [], `${early.length} handler entries before their interrupt was enabled again`);
});

test('no flash access in handler mode, no register the emulator does not know, around the entry', { skip }, () => {
  noWarnings(run().board);
});

test('after the entry the image starts again and measures the input', { skip }, () => {
  const { board } = run();
  const at = board.debuggerEntryAt;
  const lcd = board.lines.map((l) => /^T=(\S+) LCD (.*)$/.exec(l)).filter(Boolean).map((m) => ({ t: Number(m[1]), text: m[2] }));
  const after = lcd.filter((s) => s.t > at);
  // the display starts over: the start screen, then the first result, with
  // nothing in between (no time-out titles of a measurement that did not start)
  const start = after.findIndex((s) => s.text === START_SCREEN);
  assert.ok(start >= 0, `the start screen again after the entry: ${JSON.stringify(after)}`);
  assert.equal(after[start + 1]?.text, '|F 100.000000000 |P 10.0000000000 |', `the screen after the start screen: ${JSON.stringify(after)}`);
  assert.ok(after[start + 1].t - after[start].t < 2.2, 'the result once the start screen has stood 2 s');
  // the serial line goes on with the exact result, one line per gate
  const resultLines = board.lines.filter((l) => / SERIAL /.test(l)).map((l) => ({ t: Number(/^T=(\S+)/.exec(l)[1]), text: serialLines([l])[0] }));
  const later = resultLines.filter((r) => r.t > at);
  assert.ok(later.length >= 3, `result lines after the entry: ${JSON.stringify(later)}`);
  for (const r of later) assert.equal(r.text, '100.000000000 kHz', `at ${r.t} s`);
  for (let i = 1; i < later.length; i++) assert.ok(Math.abs(later[i].t - later[i - 1].t - 1) < 0.01, 'one gate of 1 s apart');
});
