// The parameter EEPROM on GPIO 26/27, driven through the chip's registers
// as the firmware drives it: SIO pins with the output latch at 0, a line
// pulled low through its output enable and released to the pull-ups, the
// levels read from GPIO_IN. No image needed.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { erased, SCL, SDA, TIMING } from '../lib/devices/eeprom.js';
import { bareBoard, gpioIn, idle, ioCtrl, pad, SIO } from './support.js';

// The phases the master holds, in ns (well above both sets of minimum times).
const PHASES = { low: 6000, high: 5000, suDat: 2000, suSta: 6000, hdSta: 5000, suSto: 5000, buf: 6000 };

class Master {
  constructor(board, phases = {}) {
    this.board = board;
    this.m = board.mcu;
    this.p = { ...PHASES, ...phases };
    for (const g of [SDA, SCL]) {
      this.m.writeUint32(pad(g), 0x4a);
      this.m.writeUint32(ioCtrl(g), 5);
    }
    this.m.writeUint32(SIO.OUT_CLR, (1 << SDA) | (1 << SCL));
    this.afterStop = false;
  }

  wait(ns) {
    idle(this.board, ns / 1e9);
  }

  line(gpio, high, after) {
    this.wait(after);
    this.m.writeUint32(high ? SIO.OE_CLR : SIO.OE_SET, 1 << gpio);
  }

  level(gpio) {
    return this.board.pins.level[gpio];
  }

  start() {
    const p = this.p;
    if (!this.level(SCL)) {
      if (!this.level(SDA)) {
        this.line(SDA, true, p.low - p.suDat);
        this.line(SCL, true, p.suDat);
      } else {
        this.line(SCL, true, p.low);
      }
      this.line(SDA, false, p.suSta);
    } else {
      this.line(SDA, false, this.afterStop ? p.buf : p.suSta);
    }
    this.afterStop = false;
    this.line(SCL, false, p.hdSta);
  }

  stop() {
    const p = this.p;
    this.line(SDA, false, p.low - p.suDat);
    this.line(SCL, true, p.suDat);
    this.line(SDA, true, p.suSto);
    this.afterStop = true;
  }

  bit(value) {
    const p = this.p;
    this.line(SDA, value, p.low - p.suDat);
    this.line(SCL, true, p.suDat);
    this.wait(p.high / 2);
    const sampled = gpioIn(this.board, SDA);
    this.line(SCL, false, p.high / 2);
    return sampled;
  }

  write(byte) {
    for (let i = 7; i >= 0; i--) this.bit((byte >> i) & 1);
    return !this.bit(true);
  }

  read(ack) {
    let b = 0;
    for (let i = 0; i < 8; i++) b = (b << 1) | (this.bit(true) ? 1 : 0);
    this.bit(!ack);
    return b;
  }

  poll() {
    this.start();
    const ack = this.write(0xa0);
    this.stop();
    return ack;
  }

  writeBytes(address, bytes) {
    this.start();
    let ok = this.write(0xa0) && this.write(address);
    for (const b of bytes) ok = this.write(b) && ok;
    this.stop();
    return ok;
  }

  readBytes(address, n) {
    this.start();
    if (!this.write(0xa0) || !this.write(address)) {
      this.stop();
      return null;
    }
    this.start();
    if (!this.write(0xa1)) {
      this.stop();
      return null;
    }
    const v = [];
    for (let i = 0; i < n; i++) v.push(this.read(i + 1 < n));
    this.stop();
    return v;
  }

  // Polls until acknowledged; the simulated ns it took.
  waitReady() {
    const t0 = this.m.clock.nanos;
    for (let i = 0; i < 1000 && !this.poll(); i++);
    return this.m.clock.nanos - t0;
  }
}

const counting = () => Uint8Array.from({ length: 256 }, (_, i) => i);

test('EEPROM: a page write is programmed after its 5 ms write cycle, unacknowledged meanwhile', () => {
  const board = bareBoard();
  const m = new Master(board);
  assert.deepEqual(board.eeprom.memory, erased());
  assert.equal(m.writeBytes(32, [0xd0, 0x07, 0x00, 0x00]), true);
  assert.equal(board.eeprom.memory[32], 0xff, 'not yet programmed');
  assert.equal(m.poll(), false, 'busy: no acknowledge');
  const waited = m.waitReady();
  assert.ok(waited > 4e6 && waited < 5.3e6, `ready after ${waited} ns`);
  assert.deepEqual([...board.eeprom.memory.subarray(31, 37)], [0xff, 0xd0, 0x07, 0x00, 0x00, 0xff]);
  assert.deepEqual(m.readBytes(32, 4), [0xd0, 0x07, 0x00, 0x00]);
  assert.deepEqual(board.eeprom.transfers.map(({ write, address, bytes }) => ({ write, address, bytes })), [
    { write: true, address: 32, bytes: [0xd0, 0x07, 0x00, 0x00] },
    { write: false, address: 32, bytes: [0xd0, 0x07, 0x00, 0x00] },
  ]);
});

test('EEPROM: bytes past the page end roll over inside the page; reads run on and wrap at 255', () => {
  const board = bareBoard({ eepromContents: counting() });
  const m = new Master(board);
  m.writeBytes(20, [0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9]);
  m.waitReady();
  assert.deepEqual([...board.eeprom.memory.subarray(12, 28)],
    [12, 13, 14, 15, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xa2, 0xa3, 24, 25, 26, 27]);
  assert.deepEqual(m.readBytes(253, 5), [253, 254, 255, 0, 1]);
});

test('EEPROM: only 0xA0 and 0xA1 are acknowledged; a stop inside a byte writes nothing', () => {
  for (const [byte, ack] of [[0xa0, true], [0xa1, true], [0xa2, false], [0xa3, false], [0xae, false], [0x50, false]]) {
    const board = bareBoard({ eepromContents: counting() });
    const m = new Master(board);
    m.start();
    assert.equal(m.write(byte), ack, `device byte 0x${byte.toString(16)}`);
    if (ack && byte & 1) m.read(false);
    if (!ack) for (let i = 0; i < 18; i++) assert.equal(m.bit(true), true, 'the refused part keeps off the bus');
    m.stop();
    assert.deepEqual(m.readBytes(200, 1), [200]);
  }
  const board = bareBoard({ eepromContents: counting() });
  const m = new Master(board);
  m.start();
  m.write(0xa0);
  m.write(40);
  m.write(0x11);
  for (let i = 0; i < 4; i++) m.bit(false);
  m.stop();
  assert.equal(m.poll(), true, 'no write cycle');
  assert.deepEqual(board.eeprom.memory, counting());
  assert.equal(board.eeprom.abortedWrites, 1);
});

test('EEPROM: the lines are open drain with the board\'s pull-ups; without the part nothing answers', () => {
  const board = bareBoard({ eepromContents: new Uint8Array(256) });
  assert.equal(board.pins.level[SDA], true, 'pulled up before the pads are set');
  const m = new Master(board);
  m.start();
  assert.equal(m.write(0xa1), true);
  assert.equal(gpioIn(board, SDA), false, 'the part pulls SDA low for a 0 bit');
  assert.equal(board.mcu.gpio[SDA].outputEnable, false);
  assert.equal(m.read(false), 0);
  m.stop();
  assert.equal(gpioIn(board, SDA), true);

  const bare = bareBoard({ noEeprom: true });
  assert.equal(bare.eeprom, null);
  const m2 = new Master(bare);
  assert.equal(m2.poll(), false);
  assert.equal(gpioIn(bare, SDA), true);
  assert.equal(gpioIn(bare, SCL), true);
});

test('EEPROM: a chip that drives SDA high against the acknowledge stops the run', () => {
  const board = bareBoard();
  const m = new Master(board);
  m.start();
  for (let i = 7; i >= 0; i--) m.bit((0xa0 >> i) & 1);
  // the last bit (0) leaves the chip's driver on; the latch at 1 drives high against the acknowledge
  board.mcu.writeUint32(SIO.OUT_SET, 1 << SDA);
  assert.throws(() => m.wait(1000), /EEPROM bus: the chip drives SDA high while the EEPROM pulls it low/);
});

test('EEPROM: a master that breaks a minimum time stops the run, one that keeps it does not', () => {
  const phaseOf = { high: 'high', low: 'low', suSta: 'suSta', hdSta: 'hdSta', suDat: 'suDat', suSto: 'suSto', buf: 'buf' };
  const names = { high: 'tHIGH', low: 'tLOW', suSta: 'tSU;STA', hdSta: 'tHD;STA', suDat: 'tSU;DAT', suSto: 'tSU;STO', buf: 'tBUF' };
  for (const set of ['400k', '100k']) {
    for (const key of Object.keys(phaseOf)) {
      for (const broken of [false, true]) {
        const board = bareBoard({ eepromTiming: set });
        const minimum = TIMING[set][key];
        const phases = { [phaseOf[key]]: broken ? minimum - 20 : minimum + 20 };
        if (key === 'low') phases.suDat = 1000;
        const m = new Master(board, phases);
        let error = '';
        try {
          m.writeBytes(64, [0x5a]);
          m.waitReady();
          m.readBytes(64, 1);
        } catch (e) {
          error = e.message;
        }
        const what = `${set} ${names[key]} ${broken ? 'broken' : 'kept'}`;
        if (broken) assert.match(error, new RegExp(`^EEPROM bus timing: ${names[key].replace(/[;]/g, '.')} .*minimum`), what);
        else {
          assert.equal(error, '', what);
          assert.equal(board.eeprom.memory[64], 0x5a, what);
        }
      }
    }
  }
});
