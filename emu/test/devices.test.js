// The board's devices, driven through the chip's registers from outside: the
// TDC on SPI1 and the display on its 4-bit bus behave as the firmware expects.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bareBoard, gpioIn, idle, ioCtrl, SIO, sio } from './support.js';

const SPI1 = 0x40040000;
const SSPDR = SPI1 + 0x08;
const SSPSR = SPI1 + 0x0c;
const RNE = 1 << 2;
const CONFIG = [0x11, 0x85, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xa1, 0x13, 0x00, 0x0a, 0xcc, 0xcc, 0xf1, 0x7d, 0x04];

function spiBoard(options) {
  const board = bareBoard(options);
  const m = board.mcu;
  m.writeUint32(SPI1 + 0x00, 0x87); // SSPCR0: 8 bit, SPH
  m.writeUint32(SPI1 + 0x10, 4); // SSPCPSR
  m.writeUint32(SPI1 + 0x04, 2); // SSPCR1: SSE
  sio(board, 13, true);
  return board;
}

// One chip-select frame: the bytes sent, the bytes received.
function transfer(board, bytes) {
  const m = board.mcu;
  m.writeUint32(SIO.OUT_CLR, 1 << 13);
  const got = [];
  for (const b of bytes) {
    m.writeUint32(SSPDR, b);
    while (!(m.readUint32(SSPSR) & RNE)) idle(board, 50e-9);
    got.push(m.readUint32(SSPDR));
  }
  m.writeUint32(SIO.OUT_SET, 1 << 13);
  return got;
}

function configureAndStart(board) {
  transfer(board, [0x30]);
  transfer(board, [0x80, ...CONFIG]);
  const back = transfer(board, [0x40, ...CONFIG.map(() => 0)]).slice(1);
  transfer(board, [0x18]);
  return back;
}

// Time stamp in 1/65536 of the reference period, as the firmware forms it.
function readStamp(board) {
  const r = transfer(board, [0x68, 0, 0, 0, 0, 0, 0]);
  return ((r[1] << 16) | (r[2] << 8) | r[3]) * 65536 + ((r[5] << 8) | r[6]);
}

function waitResult(board) {
  for (let i = 0; i < 100000 && gpioIn(board, 14); i++) idle(board, 100e-9);
  assert.equal(gpioIn(board, 14), false, 'GPIO 14 low: a result is ready');
}

test('TDC: configuration read back, power-on reset clears it', () => {
  const board = spiBoard({ signal: 1e6 });
  assert.deepEqual(configureAndStart(board), CONFIG);
  transfer(board, [0x30]);
  assert.deepEqual(transfer(board, [0x40, ...CONFIG.map(() => 0)]).slice(1), CONFIG.map(() => 0));
});

test('TDC: each result is an input edge; the next comes only after the read', () => {
  const f = 1234567.0;
  const board = spiBoard({ signal: f });
  configureAndStart(board);
  let strobes = 0;
  board.pins.watch(17, (high) => { if (high) strobes++; });
  const stamps = [];
  for (let i = 0; i < 4; i++) {
    waitResult(board);
    idle(board, 20e-6); // results are not overwritten while pending
    stamps.push(readStamp(board));
    assert.equal(gpioIn(board, 14), true, 'GPIO 14 high after the read');
  }
  assert.equal(strobes, 4, 'one strobe per stamped edge');
  for (let i = 1; i < stamps.length; i++) {
    const seconds = (stamps[i] - stamps[i - 1]) / 655360e6;
    const periods = seconds * f;
    assert.ok(seconds > 20e-6, 'the wait between reads passes without a stamp');
    assert.ok(Math.abs(periods - Math.round(periods)) < 2e-12 * f * 1e3, `${periods} periods between stamps`);
  }
});

test('TDC: the internal reference error scales every interval; the external one is exact', () => {
  const f = 1e6;
  const intervals = {};
  for (const [name, options] of [['exact', { extRef: true, refErrorPpb: 5000 }], ['fast', { refErrorPpb: 5000 }]]) {
    const board = spiBoard({ signal: f, ...options });
    configureAndStart(board);
    waitResult(board);
    readStamp(board);
    idle(board, 0.0012);
    const a = readStamp(board); // stamped just after the first read
    waitResult(board);
    const b = readStamp(board); // the first edge after the wait
    intervals[name] = b - a;
  }
  const seconds = intervals.exact / 655360e6;
  assert.ok(Math.abs(seconds * f - Math.round(seconds * f)) < 1e-3);
  const ratio = intervals.fast / intervals.exact;
  assert.ok(intervals.exact > 0.0011 * 655360e6, 'about 1.2 ms apart');
  assert.ok(Math.abs(ratio - 1.000005) < 1e-8, `ratio ${ratio}`);
});

test('TDC absent: the data line and GPIO 14 follow their pads', () => {
  const board = spiBoard({ signal: 1e6, noTdc: true });
  assert.deepEqual(transfer(board, [0x40, 0, 0]), [0, 0, 0], 'pull-down of the reset pad');
  board.mcu.writeUint32(0x4001c004 + 4 * 12, 0x4a); // pull-up on the data line
  assert.deepEqual(transfer(board, [0x40, 0]), [0xff, 0xff]);
  transfer(board, [0x18]);
  idle(board, 0.001);
  assert.equal(gpioIn(board, 14), false, 'pull-down of the reset pad');
  board.mcu.writeUint32(0x4001c004 + 4 * 14, 0x4a); // input, pull-up, Schmitt
  assert.equal(gpioIn(board, 14), true);
});

// --- display -----------------------------------------------------------------

const RS = 1, RW = 2, E = 3, DATA = [6, 7, 8, 9];

function lcdBus(board) {
  for (const p of [RS, RW, E, ...DATA]) sio(board, p, false);
  return {
    nibble(rs, n) {
      sio(board, RS, rs);
      for (let i = 0; i < 4; i++) sio(board, DATA[i], !!(n & (1 << i)));
      sio(board, E, true);
      idle(board, 1e-6);
      sio(board, E, false);
      idle(board, 1e-6);
    },
    wait(seconds) {
      idle(board, seconds);
    },
    byte(rs, b) {
      this.nibble(rs, b >> 4);
      this.nibble(rs, b & 0xf);
      idle(board, 50e-6);
    },
    status() {
      const m = board.mcu;
      m.writeUint32(SIO.OE_CLR, 0x3c0);
      sio(board, RS, false);
      sio(board, RW, true);
      let v = 0;
      for (const shift of [4, 0]) {
        sio(board, E, true);
        idle(board, 1e-6);
        v |= ((m.readUint32(SIO.GPIO_IN) >> 6) & 0xf) << shift;
        sio(board, E, false);
        idle(board, 1e-6);
      }
      sio(board, RW, false);
      m.writeUint32(SIO.OE_SET, 0x3c0);
      return v;
    },
  };
}

function initLcd(bus) {
  for (const n of [3, 3, 3, 2]) {
    bus.nibble(false, n);
    bus.wait(5e-3); // no busy flag before the 4-bit mode is set
  }
  for (const c of [0x28, 0x0c, 0x06, 0x01]) bus.byte(false, c);
}

test('display: 4-bit set-up, text, user glyphs, status with the busy flag', () => {
  const board = bareBoard({ traceLcd: true });
  const bus = lcdBus(board);
  initLcd(bus);
  const afterClear = bus.status();
  assert.ok(afterClear & 0x80, 'busy right after clear');
  idle(board, 0.002);
  assert.equal(bus.status(), 0x00, 'idle, address 0');
  for (const ch of 'Hi') bus.byte(true, ch.charCodeAt(0));
  assert.equal(bus.status() & 0x7f, 2, 'address counter after two characters');
  bus.wait(0.002); // the trace prints a screen that stayed for 1 ms
  bus.byte(false, 0x40); // CGRAM 0
  for (let i = 0; i < 16; i++) bus.byte(true, 0x1f);
  bus.byte(false, 0xc0 + 3); // line 2, column 4
  bus.byte(true, 0x01);
  bus.byte(true, 0xe5);
  assert.deepEqual(board.screen(), ['Hi' + ' '.repeat(14), '   \\x01\\xe5' + ' '.repeat(11)]);
  assert.deepEqual([...board.lcd.cgram.slice(8, 16)], new Array(8).fill(0x1f));
  assert.ok(board.lines.some((l) => /^T=\d+\.\d{6} LCD \|Hi {14}\| {16}\|$/.test(l)), 'traced');
  assert.equal(board.lcd.writesWhileBusy, 0);
});

test('display: 20 columns show the wider window; no module leaves D7 low', () => {
  const wide = bareBoard({ lcdCols: 20 });
  const bus = lcdBus(wide);
  initLcd(bus);
  idle(wide, 0.002);
  for (const ch of 'abcdefghijklmnopqrstuvwxyz') bus.byte(true, ch.charCodeAt(0));
  assert.equal(wide.screen()[0], 'abcdefghijklmnopqrst');
  const none = bareBoard({ noLcd: true });
  assert.equal(lcdBus(none).status(), 0, 'open bus: the pull-downs');
  assert.equal(none.screen(), null);
});
