// The parameter EEPROM: a 24C02-class I2C EEPROM (256 bytes, 8-byte pages,
// address pins tied low) on the open-drain lines SDA = GPIO 26 and SCL =
// GPIO 27, with the bus's pull-up resistors on the board. The semantics are
// those of sim/devices/eeprom_24c02 (the host build's model):
//
// - SDA is sampled on the rising edge of SCL; the part changes its own output
//   (acknowledge, read data) on the falling edge and only ever pulls SDA low.
//   SDA falling while SCL is high is a start (or repeated start), rising a stop.
// - Only the device bytes 0xA0 and 0xA1 are acknowledged; after any other the
//   part ignores the bus until the next start.
// - Write: word address, then data into the page buffer, the byte counter
//   (the pointer's low three bits) rolling over inside the page. A stop right
//   after a data byte's acknowledge starts the 5 ms write cycle, which programs
//   the bytes at its end and during which nothing is acknowledged; a stop
//   inside a byte or a repeated start discards the page.
// - Read: from the address pointer, across pages, wrapping from 255 to 0,
//   while the master acknowledges.
// - Every edge is checked against the minimum times of the bus (the 100 kHz
//   set by default, which every part of the class meets, or the 400 kHz set,
//   which holds from 2.5 V); a shorter one calls onError with the time and
//   the minimum. So does the chip driving SDA high against the part's low.
export const SDA = 26;
export const SCL = 27;
export const SIZE = 256;
export const PAGE = 8;
export const DEVICE = 0xa0;
export const WRITE_CYCLE_NS = 5e6;

// Minimum times in ns, as the data sheet gives them.
export const TIMING = {
  '400k': { high: 600, low: 1300, suSta: 600, hdSta: 600, suDat: 100, suSto: 600, buf: 1300 },
  '100k': { high: 4000, low: 4700, suSta: 4700, hdSta: 4000, suDat: 250, suSto: 4000, buf: 4700 },
};

const NAMES = {
  high: 'tHIGH (SCL high)',
  low: 'tLOW (SCL low)',
  suSta: 'tSU;STA (SCL high before the start)',
  hdSta: 'tHD;STA (start held before SCL falls)',
  suDat: 'tSU;DAT (SDA before SCL rises)',
  suSto: 'tSU;STO (SCL high before the stop)',
  buf: 'tBUF (bus free between a stop and the next start)',
};

export function erased() {
  return new Uint8Array(SIZE).fill(0xff);
}

// The board's pull-up resistors on both lines, whether the memory is fitted or not.
export function fitPullups(pins) {
  pins.resistor(SDA, true);
  pins.resistor(SCL, true);
}

export class Eeprom24c02 {
  // onTransfer({ at, write, address, bytes }) for each completed transfer (a
  // write at its stop, a read at its stop or restart); onWriteCycle(count)
  // after each completed write cycle; onError(message) for a timing violation.
  constructor({ mcu, pins, contents = erased(), timing = '100k', onTransfer = () => {}, onWriteCycle = () => {}, onError }) {
    this.mcu = mcu;
    this.pins = pins;
    this.memory = Uint8Array.from(contents);
    this.timing = TIMING[timing];
    if (!this.timing) throw new Error(`unknown EEPROM timing ${timing}`);
    this.onTransfer = onTransfer;
    this.onWriteCycle = onWriteCycle;
    this.onError = onError ?? ((message) => { throw new Error(message); });
    this.transfers = [];
    this.writeCycles = 0;
    this.abortedWrites = 0;
    this.pointer = 0;

    this.sda = pins.level[SDA];
    this.scl = pins.level[SCL];
    this.sclRoseAt = 0;
    this.sclFellAt = 0;
    this.sdaChangedAt = 0;
    this.startAt = 0;
    this.stopAt = 0;
    this.sclEverFell = false;
    this.seenStop = false;
    this.startInHigh = false;

    this.state = 'idle'; // idle, device, word, write, read
    this.clocks = 0;
    this.shift = 0;
    this.outByte = 0;
    this.masterAck = false;
    this.current = null; // the transfer under way
    this.page = []; // [address, value] in arrival order
    this.programming = [];
    this.writing = false;
    this.cycle = mcu.clock.createAlarm(() => this.programPage(true));

    pins.watch(SDA, (level) => {
      this.checkContention();
      if (level !== this.sda) this.sdaChanged(level);
    });
    pins.watch(SCL, (level) => {
      if (level === this.scl) return;
      this.scl = level;
      if (level) this.sclRose();
      else this.sclFell();
    });
  }

  now() {
    return this.mcu.clock.nanos;
  }

  // Programs a write cycle still running at once (the power stays on until it
  // has finished), without calling onWriteCycle.
  finishWriteCycle() {
    if (!this.writing) return;
    this.cycle.cancel();
    this.programPage(false);
  }

  programPage(notify) {
    for (const [address, value] of this.programming) this.memory[address] = value;
    this.programming = [];
    this.writing = false;
    this.writeCycles++;
    if (notify) this.onWriteCycle(this.writeCycles);
  }

  check(what, measured, minimum) {
    if (measured < minimum && !this.failed) {
      this.failed = true;
      this.onError(`EEPROM bus timing: ${NAMES[what]} ${(measured / 1e3).toFixed(3)} us ` +
        `(minimum ${(minimum / 1e3).toFixed(3)} us) at T=${this.stamp()}`);
    }
  }

  report(transfer) {
    this.transfers.push(transfer);
    this.onTransfer(transfer);
  }

  release() {
    this.pins.release(SDA);
  }

  sendBit(bit) {
    if (bit) this.pins.release(SDA);
    else this.pullLow();
  }

  pullLow() {
    this.pins.drive(SDA, false);
    this.checkContention();
  }

  // The part pulls SDA low while the chip's driver holds it high: a short on
  // the board, and the chip never sees the acknowledge or the bit.
  checkContention() {
    const pin = this.mcu.gpio[SDA];
    if (this.pins.external[SDA] === false && pin.outputEnable && pin.outputValue && !this.failed) {
      this.failed = true;
      this.onError(`EEPROM bus: the chip drives SDA high while the EEPROM pulls it low at T=${this.stamp()} ` +
        '(an open-drain line is only ever pulled low)');
    }
  }

  stamp() {
    const us = Math.floor(this.now() / 1e3 + 1e-6);
    return `${Math.floor(us / 1e6)}.${String(us % 1e6).padStart(6, '0')}`;
  }

  // --- the lines --------------------------------------------------------------

  sdaChanged(level) {
    const now = this.now();
    this.sda = level;
    this.sdaChangedAt = now;
    if (!this.scl) return; // data may change while the clock is low
    if (!level) this.startCondition(now);
    else this.stopCondition(now);
  }

  startCondition(now) {
    if (this.sclEverFell) this.check('suSta', now - this.sclRoseAt, this.timing.suSta);
    if (this.seenStop) {
      this.check('buf', now - this.stopAt, this.timing.buf);
      this.seenStop = false;
    }
    this.startAt = now;
    this.startInHigh = true;
    if (this.state === 'write' && this.page.length) this.abortedWrites++;
    this.page = [];
    this.endRead(now);
    this.release();
    this.clocks = 0;
    this.shift = 0;
    // the part ignores the bus during its internal write cycle
    this.state = this.writing ? 'idle' : 'device';
  }

  stopCondition(now) {
    this.check('suSto', now - this.sclRoseAt, this.timing.suSto);
    this.stopAt = now;
    this.seenStop = true;
    this.startInHigh = false;
    if (this.state === 'write') {
      // only a stop in the clock right after a data byte's acknowledge
      // starts the write cycle; inside a byte it discards the page
      if (this.clocks === 1 && this.page.length) {
        this.programming = this.page;
        this.writing = true;
        this.cycle.schedule(WRITE_CYCLE_NS);
        this.report({ at: now, write: true, address: this.current.address, bytes: this.page.map(([, v]) => v) });
      } else if (this.page.length || this.clocks > 1) {
        this.abortedWrites++;
      }
    }
    this.page = [];
    this.endRead(now);
    this.release();
    this.clocks = 0;
    this.state = 'idle';
  }

  endRead(now) {
    const t = this.current;
    if (t && !t.write && t.bytes.length) this.report({ ...t, at: now });
    this.current = null;
  }

  sclRose() {
    const now = this.now();
    if (this.sclEverFell) {
      this.check('low', now - this.sclFellAt, this.timing.low);
      if (this.sdaChangedAt > this.sclFellAt) this.check('suDat', now - this.sdaChangedAt, this.timing.suDat);
    }
    this.sclRoseAt = now;
    this.startInHigh = false;
    if (this.state === 'idle') return;
    this.clocks++;
    if (this.state === 'read') {
      if (this.clocks === 9) {
        // the master's acknowledge: the byte has been read
        this.masterAck = !this.sda;
        this.current.bytes.push(this.outByte);
        this.pointer = (this.pointer + 1) & 0xff;
      }
      return;
    }
    if (this.clocks <= 8) this.shift = ((this.shift << 1) | (this.sda ? 1 : 0)) & 0xff;
  }

  sclFell() {
    const now = this.now();
    if (this.startInHigh) this.check('hdSta', now - this.startAt, this.timing.hdSta);
    else if (this.sclEverFell) this.check('high', now - this.sclRoseAt, this.timing.high);
    this.startInHigh = false;
    this.sclEverFell = true;
    this.sclFellAt = now;
    if (this.state === 'idle') return;
    if (this.state === 'read') {
      if (this.clocks >= 1 && this.clocks <= 7) this.sendBit((this.outByte >> (7 - this.clocks)) & 1);
      else if (this.clocks === 8) this.release(); // the master's acknowledge clock
      else if (this.clocks === 9) {
        this.clocks = 0;
        if (this.masterAck) {
          this.outByte = this.memory[this.pointer];
          this.sendBit(this.outByte & 0x80);
        } else {
          this.state = 'idle'; // the last byte: wait for the stop
        }
      }
      return;
    }
    if (this.clocks === 8) {
      let ack = true;
      if (this.state === 'device') {
        ack = (this.shift & 0xfe) === DEVICE;
        if (!ack) this.state = 'idle';
      }
      if (ack) this.pullLow();
    } else if (this.clocks === 9) {
      this.release();
      this.byteReceived();
    }
  }

  byteReceived() {
    const byte = this.shift;
    this.clocks = 0;
    this.shift = 0;
    if (this.state === 'device') {
      if (byte & 1) {
        this.state = 'read';
        this.current = { write: false, address: this.pointer, bytes: [] };
        this.outByte = this.memory[this.pointer];
        this.sendBit(this.outByte & 0x80);
      } else {
        this.state = 'word';
      }
    } else if (this.state === 'word') {
      this.pointer = byte;
      this.current = { write: true, address: byte, bytes: [] };
      this.page = [];
      this.state = 'write';
    } else if (this.state === 'write') {
      this.page.push([this.pointer, byte]);
      // the byte counter is the pointer's low bits: it rolls over in the page
      this.pointer = (this.pointer & ~(PAGE - 1)) | ((this.pointer + 1) & (PAGE - 1));
    }
  }
}
