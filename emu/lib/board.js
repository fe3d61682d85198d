// The counter's board around the emulated RP2040: the image in flash, the
// boot ROM's step, the devices on their pins, and the loop that runs it all in
// simulated time.
import { RP2040 } from 'rp2040js';

import { crc32Mpeg2, FLASH_BASE, loadImageFile } from './image.js';
import { applyBoardPatches, applyChipPatches } from './patches.js';
import { Pins } from './pins.js';
import { PioStepper } from './pio-stepper.js';
import { Signal } from './devices/signal.js';
import { As6501 } from './devices/as6501.js';
import { Hd44780 } from './devices/hd44780.js';
import { SerialLine } from './devices/serial-line.js';
import { keyNames, Keys } from './devices/keys.js';
import { Eeprom24c02, fitPullups } from './devices/eeprom.js';

const BOOT_BLOCK_SRAM = 0x20041f00;
const IMAGE_VECTORS = 0x10000100; // the vector table behind the boot block
const STACK_TOP = 0x20042000;
const IRQ_TIMER_0 = 0;
const IRQ_PWM_WRAP = 4;
const PIN_PRESCALER = 16;
const PIN_EXT_REF = 20;
const PIN_SIGNAL = 21;
const PIN_TRIM = 28;
const ADC_TRIM = 2;
const EDGE_SLICE = 2; // counts GPIO 21, its B input
const SUB_INTERVAL_SLICE = 6;
// Up to this rate the signal toggles GPIO 21 edge by edge; above it the edge
// counter is computed from the signal (one JS call per edge would be too slow).
const PER_EDGE_MAX_HZ = 250e3;
const LCD_SETTLE_NS = 1e6;
// The emulator charges no cycles for taking an exception or returning from
// it; the Cortex-M0+ takes 15 to stack and fetch the vector (zero wait
// states) and 13 to unstack. The interrupt figures add them.
export const EXCEPTION_ENTRY_CYCLES = 15;
export const EXCEPTION_RETURN_CYCLES = 13;
const FLASH_WINDOW = 0x10000000 >>> 26; // XIP and its aliases, 0x10000000..0x13FFFFFF

export class EmulatorError extends Error {}

// Collects what the emulator reports about unmodelled registers and the like;
// errors stop the run.
class Logger {
  constructor() {
    this.warnings = new Map();
  }
  debug() {}
  info() {}
  warn(component, message) {
    const key = `${component}: ${message}`;
    this.warnings.set(key, (this.warnings.get(key) ?? 0) + 1);
  }
  error(component, message) {
    throw new EmulatorError(`${component}: ${message}`);
  }
}

export const DEFAULTS = {
  elf: null,
  uf2: null,
  signal: 10e6,
  jitterPs: 0,
  extRef: false,
  refErrorPpb: 0,
  pot: null, // null = no trim potentiometer fitted
  noTdc: false,
  lcdCols: 16,
  noLcd: false,
  turbo: false,
  seconds: 3,
  seed: 1,
  at: [], // { t, kind, arg }
  traceLcd: false,
  traceKeys: false,
  bounceMs: 0, // how long a key's contact chatters at each press and release
  eepromContents: null, // 256 bytes at power-up; null = an erased part
  noEeprom: false,
  eepromTiming: '100k', // or 400k: the minimum times the EEPROM checks
  powerCutAfterWrites: 0, // the run ends right after this many write cycles (0 = never)
  traceEeprom: false,
  isrCycles: false,
  bare: false,
  edgeMode: 'auto', // or per-edge, computed: how slice 2 learns of the edges
};

export class Board {
  constructor(options = {}, sink = () => {}) {
    this.options = { ...DEFAULTS, ...options };
    this.sink = sink; // receives each output line as it happens
    const o = this.options;
    const path = o.uf2 ?? o.elf;
    if (!path && !o.bare) throw new EmulatorError('no firmware image given (--elf or --uf2)');
    // a bare board has no image: tests drive its registers from outside
    this.image = path ? loadImageFile(path) : { chunks: [], symbols: new Map(), entry: 0 };

    const mcu = new RP2040();
    this.mcu = mcu;
    this.logger = new Logger();
    mcu.logger = this.logger;
    applyChipPatches(mcu);
    for (const { address, bytes } of this.image.chunks) mcu.flash.set(bytes, address - FLASH_BASE);

    this.pins = new Pins(mcu);
    this.pio = new PioStepper(mcu);

    this.buildSignal();
    this.buildTdc();
    this.buildReference();
    this.buildTrim();
    if (o.turbo) this.pins.join(1, 2); // the jumper
    this.buildLcd();
    this.buildSerial();
    this.buildKeys();
    this.buildEeprom();
    this.buildIsrMeter();
    this.scheduleActions();
    applyBoardPatches(mcu, this.pins);

    this.stopReason = null;
    mcu.onBreak = (code) => {
      this.stopReason = `breakpoint ${code} at ${this.where(mcu.core.PC)}`;
    };
    if (o.bare) mcu.core.waiting = true;
    else this.boot();
  }

  // --- devices --------------------------------------------------------------

  buildSignal() {
    const o = this.options;
    const signal = new Signal({ frequency: o.signal });
    this.signal = signal;
    this.pins.watch(PIN_PRESCALER, (high) => signal.setPrescaler(this.mcu.clock.nanos, high));
    const rates = [o.signal, ...o.at.filter((a) => a.kind === 'signal').map((a) => a.arg)];
    this.perEdge = o.edgeMode === 'auto' ? Math.max(...rates) <= PER_EDGE_MAX_HZ : o.edgeMode === 'per-edge';
    if (this.perEdge) {
      // the board's input stage toggles GPIO 21 at every edge after the prescaler
      const clock = this.mcu.clock;
      const toggle = clock.createAlarm(() => {
        this.pins.drive(PIN_SIGNAL, signal.levelAt(clock.nanos));
        plan();
      });
      const plan = () => {
        const now = clock.nanos;
        const next = Math.min(signal.timeOfEdge(signal.edgesUpTo(now) + 1),
          signal.timeOfEdge(signal.edgesUpTo(now, true) + 1, true));
        toggle.cancel();
        if (Number.isFinite(next)) toggle.schedule(Math.max(0, next - now));
      };
      this.pins.drive(PIN_SIGNAL, signal.levelAt(0));
      signal.onChange(() => {
        this.pins.drive(PIN_SIGNAL, signal.levelAt(clock.nanos));
        plan();
      });
      plan();
    } else {
      const slice = this.mcu.pwm.channels[EDGE_SLICE];
      slice.setCountSource(signal);
      signal.onChange(() => slice.countSourceChanged());
    }
  }

  buildTdc() {
    const o = this.options;
    this.tdc = new As6501({
      mcu: this.mcu,
      pins: this.pins,
      signal: this.signal,
      present: !o.noTdc,
      refErrorPpb: o.refErrorPpb,
      jitterPs: o.jitterPs,
      seed: o.seed,
    });
  }

  // The board reports the external reference on GPIO 20 and switches the
  // TDC's reference to it.
  buildReference() {
    this.setExternalReference(this.options.extRef);
  }

  setExternalReference(on) {
    this.pins.drive(PIN_EXT_REF, on);
    this.tdc.setExternalReference(on);
  }

  // Trim potentiometer on ADC input 2 (GPIO 28); without one the input follows
  // the pad's pull.
  buildTrim() {
    this.pot = this.options.pot;
    this.mcu.adc.setAnalogSource(ADC_TRIM, () => {
      if (this.pot !== null) return this.pot;
      const pad = this.mcu.gpio[PIN_TRIM];
      if (pad.pullupEnabled && !pad.pulldownEnabled) return 4095;
      return 0;
    });
  }

  buildLcd() {
    const o = this.options;
    this.lcd = null;
    if (o.noLcd) return;
    // The firmware writes a screen as a burst of bytes: a trace line is printed
    // once the screen has stayed unchanged for 1 ms, stamped with that moment.
    let printed = null;
    const settle = this.mcu.clock.createAlarm(() => {
      const [l1, l2] = this.lcd.screen;
      const text = `|${l1}|${l2}|`;
      if (text !== printed) this.emit(`T=${this.time()} LCD ${text}`);
      printed = text;
    });
    this.lcd = new Hd44780({
      mcu: this.mcu,
      pins: this.pins,
      columns: o.lcdCols,
      onScreen: () => {
        if (o.traceLcd) settle.schedule(LCD_SETTLE_NS);
      },
    });
  }

  buildSerial() {
    this.serial = new SerialLine(this.mcu, this.mcu.uart[1], (text) => {
      this.serialLines.push(text);
      this.emit(`T=${this.time()} SERIAL ${text}`);
    });
    this.serialLines = [];
  }

  buildKeys() {
    const o = this.options;
    this.keys = new Keys({ mcu: this.mcu, pins: this.pins, bounceMs: o.bounceMs, seed: o.seed });
    if (o.traceKeys) this.keys.onChange = (held) => this.emit(`T=${this.time()} KEYS ${keyNames(held)}`);
  }

  // The parameter EEPROM on GPIO 26/27 (the pull-ups are on the board either way).
  buildEeprom() {
    const o = this.options;
    fitPullups(this.pins);
    this.eeprom = null;
    this.powerCut = false;
    if (o.noEeprom) return;
    const hex = (bytes) => bytes.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
    this.eeprom = new Eeprom24c02({
      mcu: this.mcu,
      pins: this.pins,
      contents: o.eepromContents ?? undefined,
      timing: o.eepromTiming,
      onTransfer: (t) => {
        if (o.traceEeprom) this.emit(`T=${this.time()} EEPROM ${t.write ? 'write' : 'read'} ${t.address} ${hex(t.bytes)}`);
      },
      onWriteCycle: (count) => {
        if (count === o.powerCutAfterWrites && !this.powerCut) {
          this.powerCut = true;
          this.emit(`T=${this.time()} POWER-CUT after ${count} EEPROM write cycles`);
        }
      },
      onError: (message) => {
        this.stopReason ??= message;
      },
    });
  }

  // Cycles spent in PWM_IRQ_WRAP_IRQHandler, from exception entry to the end
  // of the instruction that returns, for each entry that took a point (read
  // the TDC's results), with the core's entry and return latency added.
  // Also counts every read and instruction fetch from flash in handler mode
  // (the vector fetch included): the emulator charges flash like SRAM, the
  // chip pays a cache miss with hundreds of cycles.
  buildIsrMeter() {
    const core = this.mcu.core;
    this.isr = { samples: [], entries: 0 };
    this.flashInHandler = { count: 0, where: new Map() };
    for (const name of ['readUint32', 'readUint16', 'readUint8']) {
      const read = core[name].bind(core);
      core[name] = (address) => {
        if (core.IPSR !== 0 && address >>> 26 === FLASH_WINDOW) this.noteFlashInHandler(address);
        return read(address);
      };
    }
    this.exceptions = new Map(); // exception number -> entries
    let start = -1;
    let readsAtEntry = 0;
    let returning = false;
    const handlers = new Map();
    for (const [n, name] of [[16 + IRQ_TIMER_0, 'TIMER_IRQ_0_IRQHandler'], [16 + IRQ_PWM_WRAP, 'PWM_IRQ_WRAP_IRQHandler']]) {
      const sym = this.image.symbols.get(name);
      if (sym) handlers.set(n, (sym.value & ~1) >>> 0);
    }
    const entry = core.exceptionEntry.bind(core);
    core.exceptionEntry = (n) => {
      if (n !== 16 + IRQ_TIMER_0 && n !== 16 + IRQ_PWM_WRAP && !this.stopReason) {
        this.stopReason = `exception ${n} taken at ${this.where(core.PC)}`;
      }
      entry(n);
      this.exceptions.set(n, (this.exceptions.get(n) ?? 0) + 1);
      // the vector table must lead to the handler of that name
      const handler = handlers.get(n);
      if (handler !== undefined && ((core.PC & ~1) >>> 0) !== handler && !this.stopReason) {
        this.stopReason = `IRQ ${n - 16} entered at ${this.where(core.PC)}, not at its handler`;
      }
      if (n === 16 + IRQ_PWM_WRAP) {
        start = core.cycles;
        readsAtEntry = this.tdc.resultReads;
        this.isr.entries++;
      }
    };
    const ret = core.exceptionReturn.bind(core);
    core.exceptionReturn = (excReturn) => {
      if (core.IPSR === 16 + IRQ_PWM_WRAP && start >= 0) returning = true;
      ret(excReturn);
    };
    if (!this.options.isrCycles) return;
    // What else an entry ran besides its point: the 1 ms body (the key scan
    // is called on every tick) and a key sample (the scan's delay_us, which
    // the handler reaches only then).
    const range = (name) => {
      const sym = this.image.symbols.get(name);
      if (!sym) return [0, 0];
      const lo = (sym.value & ~1) >>> 0;
      return [lo, lo + Math.max(sym.size, 1)];
    };
    const [tickLo, tickHi] = range('_Z16dekodiere_tastenv');
    const [sampleLo, sampleHi] = range('_Z8delay_usm');
    this.isr.byKind = [0, 1, 2].map(() => ({ count: 0, max: 0 }));
    let kind = 0;
    const exec = core.executeInstruction.bind(core);
    core.executeInstruction = () => {
      if (start >= 0) {
        const pc = core.PC;
        if (pc >= sampleLo && pc < sampleHi) kind = 2;
        else if (kind === 0 && pc >= tickLo && pc < tickHi) kind = 1;
      }
      const cycles = exec();
      if (returning) {
        returning = false;
        if (this.tdc.resultReads > readsAtEntry) {
          if (!this.isr.samples.length) this.isr.firstAt = this.mcu.clock.nanos / 1e9;
          const c = core.cycles - start + EXCEPTION_ENTRY_CYCLES + EXCEPTION_RETURN_CYCLES;
          this.isr.samples.push(c);
          const k = this.isr.byKind[kind];
          k.count++;
          if (c > k.max) k.max = c;
        }
        start = -1;
        kind = 0;
      }
      return cycles;
    };
  }

  noteFlashInHandler(address) {
    const f = this.flashInHandler;
    f.count++;
    f.where.set(address, (f.where.get(address) ?? 0) + 1);
  }

  // Handler-mode flash accesses: their number, and per function or object
  // of the image (or bare address) how many.
  flashAccessesInHandler() {
    const f = this.flashInHandler;
    const byName = new Map();
    for (const [address, count] of f.where) {
      const name = this.symbolAt(address) ?? `0x${address.toString(16).padStart(8, '0')}`;
      byName.set(name, (byName.get(name) ?? 0) + count);
    }
    const places = [...byName.entries()].sort((a, b) => b[1] - a[1]).map(([name, count]) => `${name} x${count}`);
    return { count: f.count, places };
  }

  // The function or object of the image that holds an address.
  symbolAt(address) {
    let best = null;
    for (const [name, s] of this.image.symbols) {
      const start = (s.type === 2 ? s.value & ~1 : s.value) >>> 0;
      if (address >= start && address < start + Math.max(s.size, 1) && (!best || start > best.start)) best = { name, start };
    }
    return best?.name ?? null;
  }

  scheduleActions() {
    const clock = this.mcu.clock;
    for (const action of this.options.at) {
      const alarm = clock.createAlarm(() => this.act(action));
      alarm.schedule(action.t * 1e9);
    }
  }

  act({ kind, arg }) {
    const now = this.mcu.clock.nanos;
    switch (kind) {
      case 'serial': this.serial.send(arg); break;
      case 'signal': this.signal.setFrequency(now, arg); break;
      case 'ext-ref': this.setExternalReference(arg); break;
      case 'pot': this.pot = arg; break;
      case 'key': this.keys.tap(arg.keys, arg.seconds); break;
      case 'debugger-entry': this.debuggerEntry(); break;
      default: throw new EmulatorError(`unknown action ${kind}`);
    }
  }

  // --- boot -----------------------------------------------------------------

  // What the boot ROM does for a flash boot: copy the first 256 bytes of flash
  // to the top of SRAM, check their CRC32 (the last word), and enter the copy
  // with LR = 0; the boot block then sets up execute-in-place and enters the
  // image through its vector table.
  boot() {
    const { mcu } = this;
    const block = mcu.flash.subarray(0, 256);
    const expected = mcu.flashView.getUint32(252, true);
    const actual = crc32Mpeg2(block.subarray(0, 252));
    if (actual !== expected) {
      throw new EmulatorError(`boot block CRC32 is 0x${actual.toString(16).padStart(8, '0')}, the block says ` +
        `0x${expected.toString(16).padStart(8, '0')}: the boot ROM would not start this image`);
    }
    mcu.sram.set(block, BOOT_BLOCK_SRAM - 0x20000000);
    const core = mcu.core;
    core.SP = STACK_TOP;
    core.LR = 0;
    core.PC = BOOT_BLOCK_SRAM;
  }

  // What a debugger's load-and-run does without a chip reset: it halts the
  // core, writes the image into flash again, sets SP and VTOR from the
  // image's vector table and PC to its entry point, and lets the core run.
  // Every peripheral goes on as the running image left it: interrupts
  // enabled in the NVIC, the PWM slices, the TIMER's alarm, DMA and PIO. A
  // debugger that halts inside a handler leaves the core in handler mode,
  // which no start-up code can leave; the entry here waits for the core to be
  // back in thread mode (at most one handler's length).
  debuggerEntry() {
    const { mcu } = this;
    const core = mcu.core;
    if (core.IPSR !== 0) {
      const exec = core.executeInstruction;
      core.executeInstruction = () => {
        const cycles = exec.call(core);  // the method needs its core as `this`
        if (core.IPSR === 0) {
          core.executeInstruction = exec;
          this.debuggerEntry();
        }
        return cycles;
      };
      return;
    }
    for (const { address, bytes } of this.image.chunks) mcu.flash.set(bytes, address - FLASH_BASE);
    const vectors = this.image.symbols.get('__vectors_start')?.value ?? IMAGE_VECTORS;
    core.VTOR = vectors >>> 0;
    core.SP = mcu.readUint32(vectors);
    core.PC = (this.image.entry & ~1) >>> 0;
    core.waiting = false;
    this.debuggerEntries = (this.debuggerEntries ?? 0) + 1;
    this.debuggerEntryAt = mcu.clock.nanos / 1e9;
    this.onDebuggerEntry?.();
  }

  // --- running --------------------------------------------------------------

  // Simulated time as counter-sim prints it: seconds, microseconds truncated.
  time() {
    const us = Math.floor(this.mcu.clock.nanos / 1e3 + 1e-6);
    return `${Math.floor(us / 1e6)}.${String(us % 1e6).padStart(6, "0")}`;
  }

  emit(line) {
    this.sink(line);
  }

  where(pc) {
    let best = null;
    for (const [name, s] of this.image.symbols) {
      if (s.type !== 2) continue;
      const start = s.value & ~1;
      if (pc >= start && pc < start + Math.max(s.size, 2) && (!best || start > best.start)) best = { name, start };
    }
    const hex = `0x${(pc >>> 0).toString(16).padStart(8, '0')}`;
    return best ? `${hex} (${best.name}+0x${(pc - best.start).toString(16)})` : hex;
  }

  // Runs until the simulated time reaches `seconds`.
  run(seconds = this.options.seconds) {
    const { mcu, pio } = this;
    const { core, clock } = mcu;
    const end = seconds * 1e9;
    let nsPerCycle = 1e9 / mcu.clkSys;
    const unsubscribe = mcu.addClockListener((hz) => { nsPerCycle = 1e9 / hz; });
    const wallStart = process.hrtime.bigint();
    const simStart = clock.nanos;
    try {
      while (clock.nanos < end && !this.stopReason && !this.powerCut) {
        if (core.waiting) {
          if (pio.running.length) {
            clock.tick(nsPerCycle);
            pio.sync();
            continue;
          }
          let dt = clock.nextAlarm ? clock.nanosToNextAlarm : end - clock.nanos;
          dt = Math.max(0, Math.min(dt, end - clock.nanos));
          clock.tick(dt);
          continue;
        }
        const cycles = core.executeInstruction();
        // clock.tick() without the call when no alarm falls due
        const target = clock.nanosCounter + cycles * nsPerCycle;
        const next = clock.nextAlarm;
        if (next !== null && next.nanos <= target) clock.tick(cycles * nsPerCycle);
        else clock.nanosCounter = target;
        if (pio.running.length) pio.sync();
      }
    } finally {
      unsubscribe();
      const wall = Number(process.hrtime.bigint() - wallStart) / 1e9;
      this.wallSeconds = (this.wallSeconds ?? 0) + wall;
      this.simSeconds = (this.simSeconds ?? 0) + (clock.nanos - simStart) / 1e9;
    }
    if (this.stopReason) {
      throw new EmulatorError(this.stopReason.startsWith('EEPROM') ? this.stopReason : `core stopped: ${this.stopReason}`);
    }
  }

  // UART1's rate from its divisors and clk_peri.
  uartBaud() {
    const uart = this.mcu.uart[1];
    const divider = uart.intDivisor + uart.fracDivisor / 64;
    return divider ? this.mcu.clkPeri / (16 * divider) : 0;
  }

  // Simulated time of the first point taken (with isrCycles).
  get measurementStart() {
    return this.isr.firstAt;
  }

  // The lines the module shows now.
  screen() {
    return this.lcd ? this.lcd.render() : null;
  }

  // Length of a sub-interval in core cycles: slice 6's period.
  subIntervalCycles() {
    const slice = this.mcu.pwm.channels[SUB_INTERVAL_SLICE];
    const div = ((slice.div >> 4) & 0xff || 256) + (slice.div & 0xf) / 16;
    return (slice.top + 1) * div;
  }

  isrFigures() {
    const s = [...this.isr.samples].sort((a, b) => a - b);
    if (!s.length) return null;
    const median = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
    const sub = this.subIntervalCycles();
    return {
      count: s.length, min: s[0], median, max: s[s.length - 1], subInterval: sub, worstRatio: s[s.length - 1] / sub,
      byKind: this.isr.byKind,
    };
  }

  // A firmware global by its symbol name (as the linker sees it).
  symbol(name) {
    const s = this.image.symbols.get(name);
    if (!s) throw new EmulatorError(`no symbol ${name} in the image`);
    return s;
  }

  readWord(name) {
    return this.mcu.readUint32(this.symbol(name).value);
  }

  readDouble(name) {
    const a = this.symbol(name).value;
    const view = new DataView(new ArrayBuffer(8));
    view.setUint32(0, this.mcu.readUint32(a), true);
    view.setUint32(4, this.mcu.readUint32(a + 4), true);
    return view.getFloat64(0, true);
  }

  hasSymbol(fragment) {
    for (const name of this.image.symbols.keys()) if (name.includes(fragment)) return true;
    return false;
  }

  warnings() {
    return [...this.logger.warnings.entries()].map(([text, count]) => ({ text, count }));
  }
}
