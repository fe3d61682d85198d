// The AS6501 time-to-digital converter on SPI1 and the board around it.
//
// SPI mode 1, chip select on GPIO 13 (active low). Opcodes: 0x30 power-on
// reset; 0x80+a write configuration registers from a; 0x40+a read them back;
// 0x18 start measuring: the reference index counts periods of the 10 MHz
// reference from that moment; 0x60+a read result registers from a (8..10
// reference index of channel A, 11..13 its stop result, most significant
// byte first).
//
// While no result is pending the next input edge (after the prescaler) is
// stamped: the board pulses GPIO 17 high at that edge, the chip drives GPIO 14
// low, and registers 8 and 11 hold that edge's time: the reference index and
// the time since the last reference edge in 1/REFCLK_DIVISIONS of a reference
// period (configuration registers 3..5). When the firmware has read the
// results (0x6x) and raised chip select, GPIO 14 goes high and the next edge
// can be stamped.
//
// The reference is internal with a settable error, or, while GPIO 20 is high,
// an exact external one. A board without the chip leaves GPIO 14 to its pad
// (the firmware pulls it up), and its data line (GPIO 12) follows that pad's
// pull: 0x00 with the reset pull-down, 0xFF with a pull-up. So does the line
// of a chip that is not selected.
import { gaussian } from '../random.js';

export const PIN_MISO = 12;
export const PIN_CS = 13;
export const PIN_INT = 14;
export const PIN_STROBE = 17;
const REFERENCE_HZ = 10e6;
export const STROBE_NS = 50; // long enough for the PIO to see it, shorter than any input period in use

// Phase of the TDC's reference clock, in periods since the chip was started.
class Reference {
  constructor(errorPpb) {
    this.errorPpb = errorPpb;
    this.external = false;
    this.t0 = 0;
    this.periods0 = 0;
  }
  get frequency() {
    return this.external ? REFERENCE_HZ : REFERENCE_HZ * (1 + this.errorPpb * 1e-9);
  }
  periodsAt(t) {
    return this.periods0 + ((t - this.t0) * this.frequency) / 1e9;
  }
  restart(t) {
    this.t0 = t;
    this.periods0 = 0;
  }
  setExternal(t, on) {
    if (on === this.external) return;
    this.periods0 = this.periodsAt(t);
    this.t0 = t;
    this.external = on;
  }
}

export class As6501 {
  constructor({ mcu, pins, signal, present = true, refErrorPpb = 0, jitterPs = 0, seed = 1 }) {
    this.mcu = mcu;
    this.pins = pins;
    this.signal = signal;
    this.present = present;
    this.jitterNs = jitterPs / 1000;
    this.random = gaussian(seed);
    this.reference = new Reference(refErrorPpb);
    this.config = new Uint8Array(32);
    this.results = new Uint8Array(32);
    this.selected = false;
    this.byteIndex = 0;
    this.opcode = 0;
    this.started = false;
    this.pending = false;
    this.resultsRead = false;
    this.log = []; // transactions, for tests: { opcode, bytes }
    this.transaction = null;
    this.stamps = 0;
    this.resultReads = 0;

    const clock = mcu.clock;
    this.clock = clock;
    this.spi = mcu.spi[1];
    this.byteAlarm = clock.createAlarm(() => this.byteDone());
    this.stampAlarm = clock.createAlarm(() => this.stamp());
    this.strobeAlarm = clock.createAlarm(() => pins.drive(PIN_STROBE, false));
    this.spi.onTransmit = (value) => this.transmit(value);
    pins.watch(PIN_CS, (high) => (high ? this.deselect() : this.select()));
    pins.drive(PIN_STROBE, false);
    if (present) pins.drive(PIN_INT, true);
    signal.onChange(() => this.replan());
  }

  // GPIO 20 follows the reference selection on the board.
  setExternalReference(on) {
    this.reference.setExternal(this.clock.nanos, on);
  }

  get divisions() {
    return this.config[3] | (this.config[4] << 8) | ((this.config[5] & 0x0f) << 16);
  }

  select() {
    this.selected = true;
    this.byteIndex = 0;
    this.resultsRead = false;
    this.transaction = { opcode: null, bytes: [] };
  }

  deselect() {
    if (!this.selected) return;
    this.selected = false;
    if (this.transaction && this.transaction.opcode !== null) this.log.push(this.transaction);
    this.transaction = null;
    if (this.present && this.resultsRead && this.pending) {
      this.pending = false;
      this.pins.drive(PIN_INT, true);
      this.arm();
    }
  }

  // One byte on the bus: the chip's answer goes back after eight SPI clocks.
  transmit(value) {
    const reply = this.present && this.selected ? this.exchange(value) : this.openLine();
    this.reply = reply;
    this.sentByte = value;
    const hz = this.spi.clockFrequency;
    this.byteAlarm.schedule(hz > 0 ? (8 * 1e9) / hz : 0);
  }

  // Nobody drives the data line: the pad decides.
  openLine() {
    const pad = this.mcu.gpio[PIN_MISO];
    return pad.pullupEnabled && !pad.pulldownEnabled ? 0xff : 0x00;
  }

  byteDone() {
    if (this.present && this.selected && this.byteIndex === 1 && this.opcode === 0x18) this.start();
    this.spi.completeTransmit(this.reply);
  }

  exchange(value) {
    const i = this.byteIndex++;
    this.transaction.bytes.push(value);
    if (i === 0) {
      this.opcode = value;
      this.transaction.opcode = value;
      if (value === 0x30) this.powerOnReset();
      return 0;
    }
    const op = this.opcode;
    const address = (op & 0x1f) + i - 1;
    if ((op & 0xe0) === 0x80) {
      if (address < this.config.length) this.config[address] = value;
      return 0;
    }
    if ((op & 0xe0) === 0x40) return address < this.config.length ? this.config[address] : 0;
    if ((op & 0xe0) === 0x60) {
      if (i === 1) this.resultReads++;
      this.resultsRead = true;
      return address < this.results.length ? this.results[address] : 0;
    }
    return 0;
  }

  powerOnReset() {
    this.config.fill(0);
    this.results.fill(0);
    this.started = false;
    this.pending = false;
    this.stampAlarm.cancel();
    this.pins.drive(PIN_INT, true);
  }

  start() {
    this.started = true;
    this.pending = false;
    this.reference.restart(this.clock.nanos);
    this.pins.drive(PIN_INT, true);
    this.arm();
  }

  // The next edge after now will be stamped.
  arm() {
    this.stampAlarm.cancel();
    if (!this.started || this.pending) return;
    const now = this.clock.nanos;
    const edge = this.signal.nextRisingAfter(now);
    if (Number.isFinite(edge)) {
      this.plannedEdge = edge;
      this.stampAlarm.schedule(edge - now);
    }
  }

  // The signal changed its course: the edge planned so far may not come.
  replan() {
    if (this.started && !this.pending) this.arm();
  }

  stamp() {
    const t = this.plannedEdge + (this.jitterNs ? this.jitterNs * this.random() : 0);
    const periods = this.reference.periodsAt(t);
    const index = Math.floor(periods);
    const stop = Math.floor((periods - index) * this.divisions);
    const r = this.results;
    r[8] = (index >> 16) & 0xff;
    r[9] = (index >> 8) & 0xff;
    r[10] = index & 0xff;
    r[11] = (stop >> 16) & 0xff;
    r[12] = (stop >> 8) & 0xff;
    r[13] = stop & 0xff;
    this.pending = true;
    this.stamps++;
    this.pins.drive(PIN_INT, false);
    this.pins.drive(PIN_STROBE, true);
    this.strobeAlarm.schedule(STROBE_NS);
  }
}
