// An HD44780-type character display on the 4-bit bus: RS GPIO 1, RW GPIO 2,
// E GPIO 3, D4..D7 GPIO 6..9.
//
// Writes are latched on the falling edge of E. After power-up the controller
// is in 8-bit mode (only D7..D4 are wired, D3..D0 read as 0); a function set
// with DL = 0 switches it to 4-bit mode, where every byte takes two strobes,
// high nibble first. With RW high the controller drives D7..D4 while E is
// high: the status (busy flag on D7, address counter) with RS low, the data at
// the address counter with RS high. Each instruction keeps the busy flag set
// for its execution time: 1.52 ms for clear and home, 37 us for the others.
// DDRAM holds two lines of 40 characters (addresses 0x00..0x27, 0x40..0x67);
// the module shows a window of `columns` characters from the display shift.
//
// The bus timing is checked against the data sheet's minima, as the host
// model does, at the instants the emulated instructions set the pins: the
// E pulse width and cycle, RS/RW set up before E rises, data set up before E
// falls in a write. Violations are counted (timingViolations, the first one
// described in firstViolation); a real controller would take wrong data.

export const PIN_RS = 1;
export const PIN_RW = 2;
export const PIN_E = 3;
export const PIN_D = [6, 7, 8, 9];

// Execution times (busy flag set) after an instruction or data byte.
export const BUSY_NS = { instruction: 37e3, clear: 1520e3, home: 1520e3 };
// The bus's minimum times.
export const BUS_MINIMUM_NS = { enableHigh: 450, enableCycle: 1000, addressSetup: 60, dataSetup: 195 };
const LONG_NS = BUSY_NS.clear;
const SHORT_NS = BUSY_NS.instruction;

// Plain text for a character code: printable ASCII as it is, everything
// else (the user glyphs 0x01..0x03, the sigma 0xE5, ...) as \xNN.
export function plainChar(code) {
  if (code >= 0x20 && code <= 0x7e) return String.fromCharCode(code);
  return `\\x${code.toString(16).padStart(2, '0')}`;
}

export class Hd44780 {
  constructor({ mcu, pins, columns = 16, onScreen = () => {} }) {
    this.clock = mcu.clock;
    this.pins = pins;
    this.columns = columns;
    this.onScreen = onScreen;
    this.ddram = new Uint8Array(128).fill(0x20);
    this.cgram = new Uint8Array(64);
    this.eightBit = true;
    this.highNibbleNext = true;
    this.pendingHigh = 0;
    this.ac = 0;
    this.cgMode = false;
    this.increment = true;
    this.shiftOnWrite = false;
    this.shift = 0;
    this.displayOn = false;
    this.cursorOn = false;
    this.blinkOn = false;
    this.twoLines = false;
    this.busyUntil = 0;
    this.readByte = 0;
    this.driving = false;
    // what tests look at
    this.instructions = []; // every instruction byte, in order
    this.writesWhileBusy = 0;
    this.statusReads = 0;
    this.busyReads = 0;
    this.timingViolations = 0;
    this.firstViolation = '';
    this.seenERise = false;
    this.eRiseAt = 0;
    this.addressChangedAt = 0;
    this.dataChangedAt = 0;
    this.screen = this.render();

    pins.watch(PIN_E, (high) => (high ? this.strobeRise() : this.strobeFall()));
    pins.watch(PIN_RS, () => { this.addressChangedAt = this.clock.nanos; });
    pins.watch(PIN_RW, (high) => {
      this.addressChangedAt = this.clock.nanos;
      if (!high) this.releaseBus();
    });
    for (const pin of PIN_D) pins.watch(pin, () => { if (!this.driving) this.dataChangedAt = this.clock.nanos; });
  }

  violation(what, measured, minimum) {
    if (this.timingViolations++ === 0) {
      this.firstViolation = `${what} ${(measured / 1e3).toFixed(3)} us (minimum ${(minimum / 1e3).toFixed(3)} us) ` +
        `at T=${(this.clock.nanos / 1e9).toFixed(6)}`;
    }
  }

  get busy() {
    return this.clock.nanos < this.busyUntil;
  }

  line(n) {
    if (!this.displayOn) return ' '.repeat(this.columns);
    const base = n === 0 ? 0x00 : 0x40;
    let text = '';
    for (let c = 0; c < this.columns; c++) text += plainChar(this.ddram[base + ((c + this.shift) % 40)]);
    return text;
  }

  render() {
    return [this.line(0), this.line(1)];
  }

  level(pin) {
    return this.pins.level[pin];
  }

  nibbleOnBus() {
    let v = 0;
    for (let i = 0; i < 4; i++) if (this.level(PIN_D[i])) v |= 1 << i;
    return v;
  }

  strobeRise() {
    const now = this.clock.nanos;
    if (this.seenERise && now - this.eRiseAt < BUS_MINIMUM_NS.enableCycle) {
      this.violation('E cycle', now - this.eRiseAt, BUS_MINIMUM_NS.enableCycle);
    }
    if (now - this.addressChangedAt < BUS_MINIMUM_NS.addressSetup) {
      this.violation('RS/RW set-up before E', now - this.addressChangedAt, BUS_MINIMUM_NS.addressSetup);
    }
    this.seenERise = true;
    this.eRiseAt = now;
    if (!this.level(PIN_RW)) return;
    // read cycle: the controller puts the byte (or its nibble) on D7..D4
    if (this.eightBit || this.highNibbleNext) {
      if (this.level(PIN_RS)) {
        this.readByte = this.cgMode ? this.cgram[this.ac & 0x3f] : this.ddram[this.ac];
      } else {
        const busy = this.busy;
        this.statusReads++;
        if (busy) this.busyReads++;
        this.readByte = (busy ? 0x80 : 0) | (this.ac & 0x7f);
      }
    }
    const nibble = this.eightBit || this.highNibbleNext ? this.readByte >> 4 : this.readByte & 0xf;
    this.driving = true; // before the drive: its own levels are no data set-up
    for (let i = 0; i < 4; i++) this.pins.drive(PIN_D[i], !!(nibble & (1 << i)));
  }

  strobeFall() {
    const now = this.clock.nanos;
    if (now - this.eRiseAt < BUS_MINIMUM_NS.enableHigh) {
      this.violation('E high', now - this.eRiseAt, BUS_MINIMUM_NS.enableHigh);
    }
    if (this.level(PIN_RW)) {
      this.releaseBus();
      const done = this.eightBit || !this.highNibbleNext;
      if (!this.eightBit) this.highNibbleNext = !this.highNibbleNext;
      if (done && this.level(PIN_RS)) this.advance(); // a data read moves the address counter
      return;
    }
    if (now - this.dataChangedAt < BUS_MINIMUM_NS.dataSetup) {
      this.violation('data set-up before E falls', now - this.dataChangedAt, BUS_MINIMUM_NS.dataSetup);
    }
    const nibble = this.nibbleOnBus();
    const rs = this.level(PIN_RS);
    if (this.eightBit) {
      this.execute(nibble << 4, rs);
    } else if (this.highNibbleNext) {
      this.pendingHigh = nibble;
      this.highNibbleNext = false;
    } else {
      this.highNibbleNext = true;
      this.execute((this.pendingHigh << 4) | nibble, rs);
    }
  }

  releaseBus() {
    if (!this.driving) return;
    this.driving = false;
    for (const pin of PIN_D) this.pins.release(pin);
  }

  execute(byte, rs) {
    if (this.busy) this.writesWhileBusy++;
    let duration = SHORT_NS;
    if (rs) {
      if (this.cgMode) this.cgram[this.ac & 0x3f] = byte;
      else this.ddram[this.ac] = byte;
      this.advance();
      if (this.shiftOnWrite) this.shift = (this.shift + (this.increment ? 1 : 39)) % 40;
    } else {
      this.instructions.push(byte);
      if (byte & 0x80) {
        this.ac = byte & 0x7f;
        this.cgMode = false;
      } else if (byte & 0x40) {
        this.ac = byte & 0x3f;
        this.cgMode = true;
      } else if (byte & 0x20) {
        const eight = !!(byte & 0x10);
        if (this.eightBit && !eight) this.highNibbleNext = true;
        this.eightBit = eight;
        this.twoLines = !!(byte & 0x08);
      } else if (byte & 0x10) {
        const right = !!(byte & 0x04);
        if (byte & 0x08) this.shift = (this.shift + (right ? 1 : 39)) % 40;
        else this.moveCursor(right);
      } else if (byte & 0x08) {
        this.displayOn = !!(byte & 0x04);
        this.cursorOn = !!(byte & 0x02);
        this.blinkOn = !!(byte & 0x01);
      } else if (byte & 0x04) {
        this.increment = !!(byte & 0x02);
        this.shiftOnWrite = !!(byte & 0x01);
      } else if (byte & 0x02) {
        this.ac = 0;
        this.shift = 0;
        this.cgMode = false;
        duration = LONG_NS;
      } else if (byte & 0x01) {
        this.ddram.fill(0x20);
        this.ac = 0;
        this.shift = 0;
        this.cgMode = false;
        this.increment = true;
        duration = LONG_NS;
      }
    }
    this.busyUntil = this.clock.nanos + duration;
    this.checkScreen();
  }

  // Address counter after a data access, in the direction of the entry mode.
  advance() {
    if (this.cgMode) {
      this.ac = (this.ac + (this.increment ? 1 : 63)) & 0x3f;
      return;
    }
    this.moveCursor(this.increment);
  }

  moveCursor(right) {
    if (right) {
      if (this.ac === 0x27) this.ac = 0x40;
      else if (this.ac >= 0x67) this.ac = 0x00;
      else this.ac++;
    } else if (this.ac === 0x40) this.ac = 0x27;
    else if (this.ac === 0x00) this.ac = 0x67;
    else this.ac--;
  }

  checkScreen() {
    const next = this.render();
    if (next[0] !== this.screen[0] || next[1] !== this.screen[1]) {
      this.screen = next;
      this.onScreen(next);
    }
  }
}
