// The emulator's device models against the facts they share with the host
// models (sim/devices/conformance.json, which the C++ tests read too), and
// the display's bus-timing checks at the emulated instants.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import * as tdc from '../lib/devices/as6501.js';
import * as eeprom from '../lib/devices/eeprom.js';
import * as lcd from '../lib/devices/hd44780.js';
import { FIRST_LINE } from '../lib/devices/keys.js';
import { bareBoard, firmwareBoard, idle, imageFeatures, SIO, sio, waitsFor } from './support.js';

const facts = JSON.parse(readFileSync(new URL('../../sim/devices/conformance.json', import.meta.url), 'utf8'));
const int = (v) => (typeof v === 'string' ? Number.parseInt(v, 16) : v);
const camel = (name) => name.replace(/_(\w)/g, (_, c) => c.toUpperCase());

test('conformance: the pin map', () => {
  const p = facts.pins;
  assert.equal(lcd.PIN_RS, p.lcd_rs);
  assert.equal(lcd.PIN_RW, p.lcd_rw);
  assert.equal(lcd.PIN_E, p.lcd_e);
  assert.deepEqual(lcd.PIN_D, p.lcd_d4_to_d7);
  assert.equal(FIRST_LINE, p.keys_first_line);
  assert.equal(tdc.PIN_MISO, p.tdc_miso);
  assert.equal(tdc.PIN_CS, p.tdc_cs);
  assert.equal(tdc.PIN_INT, p.tdc_int);
  assert.equal(tdc.PIN_STROBE, p.tdc_strobe);
  assert.equal(eeprom.SDA, p.eeprom_sda);
  assert.equal(eeprom.SCL, p.eeprom_scl);
});

test('conformance: the EEPROM timing sets and geometry', () => {
  const e = facts.eeprom;
  assert.equal(eeprom.SIZE, e.size);
  assert.equal(eeprom.PAGE, e.page_size);
  assert.equal(eeprom.DEVICE, int(e.device_byte));
  assert.equal(eeprom.WRITE_CYCLE_NS, e.write_cycle_ns);
  assert.deepEqual(Object.keys(eeprom.TIMING).sort(), Object.keys(e.timing_ns).sort());
  for (const [set, times] of Object.entries(e.timing_ns)) {
    const want = Object.fromEntries(Object.entries(times).map(([k, v]) => [camel(k), v]));
    assert.deepEqual(eeprom.TIMING[set], want, set);
  }
});

test('conformance: the display busy times and bus minima', () => {
  assert.deepEqual(lcd.BUSY_NS, facts.display.busy_ns);
  const want = Object.fromEntries(Object.entries(facts.display.bus_minimum_ns).map(([k, v]) => [camel(k), v]));
  assert.deepEqual(lcd.BUS_MINIMUM_NS, want);
});

// SPI1 in mode 1 and chip-select frames through its registers.
const SPI1 = 0x40040000;
const SSPDR = SPI1 + 0x08;
const SSPSR = SPI1 + 0x0c;
const RNE = 1 << 2;

function spiBoard() {
  const board = bareBoard({ signal: 1e6 });
  const m = board.mcu;
  m.writeUint32(SPI1 + 0x00, 0x87); // SSPCR0: 8 bit, SPH
  m.writeUint32(SPI1 + 0x10, 4); // SSPCPSR
  m.writeUint32(SPI1 + 0x04, 2); // SSPCR1: SSE
  sio(board, tdc.PIN_CS, true);
  return board;
}

function frame(board, bytes) {
  const m = board.mcu;
  m.writeUint32(SIO.OUT_CLR, 1 << tdc.PIN_CS);
  const got = [];
  for (const b of bytes) {
    m.writeUint32(SSPDR, b);
    while (!(m.readUint32(SSPSR) & RNE)) idle(board, 50e-9);
    got.push(m.readUint32(SSPDR));
  }
  m.writeUint32(SIO.OUT_SET, 1 << tdc.PIN_CS);
  return got;
}

test('conformance: TDC opcodes and exchanges', () => {
  for (const x of facts.tdc.exchanges) {
    const board = spiBoard();
    for (const f of x.frames) frame(board, f.map(int));
    const got = frame(board, x.read.map(int));
    assert.deepEqual(got.slice(1), x.expect_after_opcode.map(int), x.what);
  }
  assert.equal(tdc.STROBE_NS, facts.tdc.strobe_ns);
  const op = Object.fromEntries(Object.entries(facts.tdc.opcodes).map(([k, v]) => [k, int(v)]));
  const board = spiBoard();
  frame(board, [op.power_on_reset]);
  assert.equal(board.tdc.started, false);
  frame(board, [op.start]);
  assert.equal(board.tdc.started, true);
  frame(board, [op.read_results + 8, 0, 0, 0]);
  assert.equal(board.tdc.resultReads, 1);
  frame(board, [op.write_config + 2, 0x5a]);
  assert.equal(board.tdc.config[2], 0x5a);
  assert.equal(frame(board, [op.read_config + 2, 0])[1], 0x5a);
});

// One write strobe of a nibble with the given gaps (seconds).
function strobe(board, { setup, high, after = 2e-6 }) {
  sio(board, lcd.PIN_RS, true);
  for (const d of lcd.PIN_D) sio(board, d, true);
  if (setup) idle(board, setup);
  sio(board, lcd.PIN_E, true);
  if (high) idle(board, high);
  sio(board, lcd.PIN_E, false);
  idle(board, after);
}

test('display: a too-short enable pulse, too little set-up or too quick a cycle is caught', () => {
  const cases = [
    { name: 'in time', setup: 1e-6, high: 1e-6, after: 2e-6, first: null },
    { name: 'E high 0', setup: 1e-6, high: 0, after: 2e-6, first: /^E high 0\.000 us \(minimum 0\.450 us\)/ },
    { name: 'E high 0.3 us', setup: 1e-6, high: 0.3e-6, after: 2e-6, first: /^E high 0\.300 us/ },
    { name: 'no set-up', setup: 0, high: 1e-6, after: 2e-6, first: /^RS\/RW set-up before E 0\.000 us \(minimum 0\.060 us\)/ },
  ];
  for (const c of cases) {
    const board = bareBoard();
    for (const p of [lcd.PIN_RS, lcd.PIN_RW, lcd.PIN_E, ...lcd.PIN_D]) sio(board, p, false);
    idle(board, 0.02);
    strobe(board, c);
    strobe(board, c);
    if (c.first === null) {
      assert.equal(board.lcd.timingViolations, 0, `${c.name}: ${board.lcd.firstViolation}`);
    } else {
      assert.ok(board.lcd.timingViolations >= 1, c.name);
      assert.match(board.lcd.firstViolation, c.first, c.name);
    }
  }
  // Two strobes 0.6 us apart, each long enough: the cycle is too short.
  const board = bareBoard();
  for (const p of [lcd.PIN_RS, lcd.PIN_RW, lcd.PIN_E, ...lcd.PIN_D]) sio(board, p, false);
  idle(board, 0.02);
  strobe(board, { setup: 1e-6, high: 0.5e-6, after: 0 });
  sio(board, lcd.PIN_E, true);
  idle(board, 0.5e-6);
  sio(board, lcd.PIN_E, false);
  assert.match(board.lcd.firstViolation, /^E cycle 0\.5\d\d us \(minimum 1\.000 us\)/);
});

test('display: the image on the emulated core keeps the bus timing through the display set-up', { skip: waitsFor(imageFeatures(), 'lcd') }, () => {
  const board = firmwareBoard({ signal: 1e6 });
  board.run(1);
  assert.ok(board.lcd.instructions.length > 10, 'the set-up ran');
  assert.equal(board.lcd.timingViolations, 0, board.lcd.firstViolation);
});
