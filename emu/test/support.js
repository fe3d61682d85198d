// Shared by the suites: where the image is, bare boards, register helpers,
// and the host build's counter-sim for comparisons.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';

import { Board } from '../lib/board.js';
import { EMU_DIR, parseArgs } from '../lib/options.js';

export const BUILD = resolve(EMU_DIR, '../build');
export const ELF = resolve(BUILD, 'rp2040/firmware.elf');
export const UF2 = resolve(BUILD, 'rp2040/firmware.uf2');
// COUNTER_SIM names another host build's counter-sim, if wanted
export const HOST_SIM = process.env.COUNTER_SIM ?? resolve(BUILD, 'host/counter-sim');

// The suites run the built image; without it they cannot say anything.
export function requireImage() {
  if (!existsSync(ELF)) {
    throw new Error(`firmware image missing: ${ELF}\n` +
      'build it first: cmake --preset rp2040 && cmake --build --preset rp2040 (make test does)');
  }
  return ELF;
}

export function firmwareBoard(options = {}) {
  const lines = [];
  const board = new Board({ elf: requireImage(), ...options }, (line) => lines.push(line));
  board.lines = lines;
  return board;
}

// A board without an image: the core sleeps, the test drives the registers.
export function bareBoard(options = {}) {
  const lines = [];
  const board = new Board({ bare: true, ...options }, (line) => lines.push(line));
  board.lines = lines;
  return board;
}

// Lets simulated time pass on a bare board.
export function idle(board, seconds) {
  board.run(board.mcu.clock.nanos / 1e9 + seconds);
}

export const SIO = { GPIO_IN: 0xd0000004, OUT_SET: 0xd0000014, OUT_CLR: 0xd0000018, OE_SET: 0xd0000024, OE_CLR: 0xd0000028 };
export const ioCtrl = (n) => 0x40014004 + 8 * n;
export const pad = (n) => 0x4001c004 + 4 * n;
export const PWM = {
  csr: (s) => 0x40050000 + 0x14 * s,
  div: (s) => 0x40050004 + 0x14 * s,
  ctr: (s) => 0x40050008 + 0x14 * s,
  top: (s) => 0x40050010 + 0x14 * s,
  INTR: 0x400500a4,
};
export const ALIAS_SET = 0x2000;
export const ALIAS_CLR = 0x3000;

export function sio(board, pin, high) {
  const m = board.mcu;
  m.writeUint32(ioCtrl(pin), 5); // FUNCSEL SIO
  m.writeUint32(SIO.OE_SET, 1 << pin);
  m.writeUint32(high ? SIO.OUT_SET : SIO.OUT_CLR, 1 << pin);
}

export function gpioIn(board, pin) {
  return !!(board.mcu.readUint32(SIO.GPIO_IN) & (1 << pin));
}

// Runs the host build's counter-sim with the same scenario, if it is built.
export function hostSim(args) {
  if (!existsSync(HOST_SIM)) return null;
  return execFileSync(HOST_SIM, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
}

// The text of the SERIAL lines (counter-sim stamps them with T=<s>).
export const serialLines = (lines) =>
  lines.map((l) => /^(?:T=\S+ )?SERIAL (.*)$/.exec(l)).filter(Boolean).map((m) => m[1]);

// What the image contains so far, by the functions it links: a suite whose
// feature has not landed yet is skipped with the reason, not passed.
export function imageFeatures() {
  const board = firmwareBoard();
  const has = (...names) => names.every((n) => board.hasSymbol(n));
  const text = (t) => Buffer.from(board.mcu.flash.buffer, 0, 2 << 20).includes(Buffer.from(t, 'latin1'));
  return {
    lcd: has('lcd_init', 'lcd_zeile1'),  // called from other modules: never inlined away
    uart: has('sende_str1'),
    measurement: has('handle_F1_reg_64', 'init_AS6501'),
    resultText: text(' kHz') && text(' MHz'),
    titles: text('Signal F?'),
    menus: has('dekodiere_tasten', 'VN_TQ40_hauptmenue', 'stelle_F1_messzeit'),
    eeprom: has('ee_write_n', 'ee_read_uint8', 'lese_ee_F1_parameter', 'schreibe_ee_allgemein_parameter'),
    serialCommands: has('handle_ser_input'),
  };
}

export function waitsFor(features, ...needs) {
  const names = { lcd: 'the LCD driver', uart: 'the UART driver', measurement: 'the measurement (TDC, acquisition)', resultText: 'the result formatting', titles: 'the title lines of the display functions', menus: 'the key scan and the menus', eeprom: 'the EEPROM access and the parameter layout', serialCommands: 'the serial command interpreter' };
  const missing = needs.filter((n) => !features[n]).map((n) => names[n]);
  return missing.length ? `waits for ${missing.join(', ')}: not in the image yet` : false;
}

let hostHelp;
// The host build's counter-sim, when it is built and knows every option used.
export function hostSimFor(args) {
  if (!existsSync(HOST_SIM)) return { skip: `no host build at ${HOST_SIM}` };
  hostHelp ??= (() => {
    try { return execFileSync(HOST_SIM, ['--help'], { encoding: 'utf8' }); } catch (e) { return `${e.stdout ?? ''}`; }
  })();
  // every option, and the value of --trace, must be known to it
  const unknown = args.filter((a, i) => (a.startsWith('--') || args[i - 1] === '--trace') && !hostHelp.includes(a));
  if (unknown.length) return { skip: `the host's counter-sim has no ${unknown.join(' ')} yet` };
  return { run: () => hostSim(args) };
}

// The same scenario on the emulated board, with counter-sim's option syntax.
export function emuRun(args, extra = {}) {
  const options = { ...parseArgs(args), ...extra, elf: requireImage() };
  const lines = [];
  const board = new Board(options, (line) => lines.push(line));
  board.run(options.seconds);
  board.lines = lines;
  noWarnings(board);
  return board;
}

// Every register the image touched is one the emulator (with the patches)
// models: anything else would be a silent difference from the chip.
export function noWarnings(board) {
  const warnings = board.warnings();
  if (warnings.length) throw new Error(`the emulator did not know: ${warnings.map((w) => w.text).join("; ")}`);
  noFlashInHandlers(board);
}

// The interrupt handlers, what they call and the vector table live in SRAM:
// on the chip a flash-cache miss in handler mode costs hundreds of cycles.
export function noFlashInHandlers(board) {
  const { count, places } = board.flashAccessesInHandler();
  if (count) throw new Error(`${count} reads or fetches from flash in handler mode: ${places.join('; ')}`);
}

// A scenario run once and shared by the tests of a file.
export function once(fn) {
  let value;
  return () => (value ??= fn());
}

export function lcdLines(output) {
  const lines = typeof output === 'string' ? output.split('\n') : output;
  return [1, 2].map((n) => /^LCD\d \|(.*)\|$/.exec(lines.find((l) => l.startsWith(`LCD${n} `)) ?? '')?.[1]);
}

// Runs a scenario and records every shown result from the firmware's own
// globals (the serial line is not needed): F1_ergebnis after correction,
// reg_ereignisse and eff_zeit1, sampled when stat_new has counted a result.
export function emuResults(args, extra = {}, { step = 0.02, setup = () => {} } = {}) {
  const options = { ...parseArgs(args), ...extra, elf: requireImage() };
  const lines = [];
  const board = new Board(options, (line) => lines.push(line));
  board.lines = lines;
  setup(board);
  const results = [];
  let count = board.readWord('stat_n');
  for (let t = step; t < options.seconds + step / 2; t += step) {
    board.run(Math.min(t, options.seconds));
    const n = board.readWord('stat_n');
    if (n !== count && n !== 0) {
      results.push({ t: board.mcu.clock.nanos / 1e9, f: board.readDouble('F1_ergebnis'), n: board.readWord('reg_ereignisse'), eff: board.readDouble('eff_zeit1') });
    }
    count = n;
  }
  noWarnings(board);
  return { board, results };
}

// The host build's --trace results lines of shown results.
export function hostResults(output) {
  return output.split('\n').filter((l) => / RESULT /.test(l) && /shown=1/.test(l)).map((l) => ({
    t: Number(/^T=([\d.]+)/.exec(l)[1]),
    f: Number(/ f=(\S+)/.exec(l)[1]),
    n: Number(/ n=(\S+)/.exec(l)[1]),
    eff: Number(/ t=(\S+)/.exec(l)[1]),
  }));
}
