// What rp2040js lacks or gets wrong for this firmware, fixed on the instance,
// each in one place, with what the real chip does. Nothing here changes the
// package's files; every patch is applied by applyChipPatches() to one RP2040.
import { BasePeripheral } from 'rp2040js';

const PWM_CTR = 0x08;
const PWM_DIVMODE_SHIFT = 4;
const DIVMODE_GATED = 1;
const DIVMODE_RISE = 2;
const DIVMODE_FALL = 3;
const FUNCSEL_PWM = 4;

// Reset value of every PADS_BANK0 GPIO register on the chip: input enabled,
// 4 mA, pull-down on, Schmitt trigger on. rp2040js starts them at 0x36 (input
// disabled), so every input would read 0.
export const PAD_RESET = 0x56;

// VREG_AND_CHIP_RESET is not modelled by rp2040js (reads 0xFFFFFFFF with a
// warning). On the chip VREG resets to 0xB1 (enabled, 1.10 V) and ROK (bit 12)
// reports a regulated output; the firmware raises VSEL and waits for ROK.
class VregAndChipReset extends BasePeripheral {
  constructor(rp2040) {
    super(rp2040, 'VREG_AND_CHIP_RESET');
    this.vreg = 0xb1;
    this.bod = 0x91;
  }
  readUint32(offset) {
    switch (offset) {
      case 0x0: return this.vreg | (1 << 12); // ROK: the regulator settles well within one access
      case 0x4: return this.bod;
      case 0x8: return 0; // CHIP_RESET: power-on reset, no flags of interest
    }
    return super.readUint32(offset);
  }
  writeUint32(offset, value) {
    switch (offset) {
      case 0x0: this.vreg = value & 0xf3; return; // HIZ, EN, VSEL; ROK is read-only
      case 0x4: this.bod = value & 0xf1; return;
      case 0x8: return;
    }
    super.writeUint32(offset, value);
  }
}

function patchVreg(mcu) {
  mcu.peripherals[0x40064] = new VregAndChipReset(mcu);
}

// The chip comes out of reset on the ring oscillator (about 6.5 MHz); rp2040js
// keeps 125 MHz until the firmware touches the clock registers.
function patchStartClock(mcu) {
  mcu.updateClkSys();
}

// XOSC: rp2040js reports STABLE at once. The chip counts STARTUP.DELAY x 256
// crystal cycles (x4 with STARTUP.X4) after ENABLE before it sets STABLE.
function patchXoscStartup(mcu) {
  const xosc = mcu.peripherals[0x40024];
  const alarm = mcu.clock.createAlarm(() => { xosc.stable = true; });
  const write = xosc.writeUint32.bind(xosc);
  xosc.writeUint32 = (offset, value) => {
    const wasEnabled = xosc.enabled;
    write(offset, value);
    if (offset === 0 && xosc.enabled && !wasEnabled) {
      const delay = (xosc.startup & 0x3fff) * 256 * (xosc.startup & (1 << 20) ? 4 : 1);
      xosc.stable = false;
      alarm.schedule((delay * 1e9) / mcu.xoscFreq);
    }
  };
}

// TIMER: rp2040js shows the emulator's own time in microseconds, ignores
// writes to TIMELW/TIMEHW and the watchdog's tick generator. On the chip the
// 64-bit counter advances once per tick of the watchdog's tick generator
// (clk_ref / TICK.CYCLES while TICK.ENABLE is set); writing TIMELW and then
// TIMEHW loads it; reading TIMELR latches the high word for TIMEHR; an alarm
// fires when the low word reaches the ALARMn value.
function patchTimer(mcu) {
  const TIMEHW = 0x00, TIMELW = 0x04, TIMEHR = 0x08, TIMELR = 0x0c;
  const ALARM0 = 0x10, ALARM3 = 0x1c, TIMERAWH = 0x24, TIMERAWL = 0x28;
  const WATCHDOG_TICK = 0x2c;
  const timer = mcu.peripherals[0x40054];
  const watchdog = mcu.peripherals[0x40058];
  const clock = mcu.clock;
  let baseNanos = 0;
  let baseTicks = 0;
  let rate = 1e6; // ticks per second; until the firmware sets up the tick generator
  let pendingLow = 0;
  let latchedHigh = 0;
  const ticks = () => baseTicks + ((clock.nanos - baseNanos) * rate) / 1e9;
  const count = () => Math.floor(ticks() + 1e-6);
  const plan = (alarm) => {
    alarm.clockAlarm.cancel();
    if (!alarm.armed || rate <= 0) return;
    const now = count();
    const delta = ((alarm.targetMicros - now) >>> 0) || 2 ** 32;
    alarm.clockAlarm.schedule(Math.max(0, ((now + delta - ticks()) * 1e9) / rate));
  };
  const rebase = (newRate) => {
    baseTicks = ticks();
    baseNanos = clock.nanos;
    rate = newRate;
    for (const alarm of timer.alarms) plan(alarm);
  };
  const read = timer.readUint32.bind(timer);
  timer.readUint32 = (offset) => {
    switch (offset) {
      case TIMEHR: return latchedHigh;
      case TIMELR: { const c = count(); latchedHigh = Math.floor(c / 2 ** 32) >>> 0; return c >>> 0; }
      case TIMERAWH: return Math.floor(count() / 2 ** 32) >>> 0;
      case TIMERAWL: return count() >>> 0;
    }
    return read(offset);
  };
  const write = timer.writeUint32.bind(timer);
  timer.writeUint32 = (offset, value) => {
    if (offset === TIMELW) { pendingLow = value >>> 0; return; }
    if (offset === TIMEHW) {
      baseTicks = (value >>> 0) * 2 ** 32 + pendingLow;
      baseNanos = clock.nanos;
      for (const alarm of timer.alarms) plan(alarm);
      return;
    }
    if (offset >= ALARM0 && offset <= ALARM3) {
      const alarm = timer.alarms[(offset - ALARM0) >> 2];
      alarm.armed = true;
      alarm.targetMicros = value >>> 0;
      plan(alarm);
      return;
    }
    write(offset, value);
  };
  const watchdogWrite = watchdog.writeUint32.bind(watchdog);
  watchdog.writeUint32 = (offset, value) => {
    watchdogWrite(offset, value);
    if (offset !== WATCHDOG_TICK) return;
    const cycles = value & 0x1ff;
    rebase(value & (1 << 9) && cycles ? mcu.clocks.refFreq / cycles : 0);
  };
}

// SSI (execute-in-place): rp2040js's stub does not keep SER (slave enable,
// offset 0x10), which a boot block writes; the chip stores it.
function patchSsi(mcu) {
  const ssi = mcu.peripherals[0x18000];
  let ser = 0;
  const read = ssi.readUint32.bind(ssi);
  const write = ssi.writeUint32.bind(ssi);
  ssi.readUint32 = (offset) => (offset === 0x10 ? ser : read(offset));
  ssi.writeUint32 = (offset, value) => {
    if (offset === 0x10) ser = value & 1;
    else write(offset, value);
  };
}

// BUSCTRL: rp2040js does not keep BUS_PRIORITY (offset 0), which the
// firmware writes to give the DMA priority; the chip stores it. Arbitration
// itself is not modelled: DMA transfers take no bus time in the emulator.
function patchBusctrl(mcu) {
  const busctrl = mcu.peripherals[0x40030];
  let priority = 0;
  const read = busctrl.readUint32.bind(busctrl);
  const write = busctrl.writeUint32.bind(busctrl);
  busctrl.readUint32 = (offset) => (offset === 0 ? priority : read(offset));
  busctrl.writeUint32 = (offset, value) => {
    if (offset === 0) priority = value & 0x1111;
    else write(offset, value);
  };
}

// PWM input side.
// 1. rp2040js's gpioOnInput tests `gpioDirection && 1 << index` (logical and),
//    which is true for any output at all, so no B input ever reaches a slice
//    and edge counting never counts. The chip routes the pin's input to the
//    slice whenever the slice does not drive it (B is an input in the
//    B-input divider modes).
// 2. In the edge-counting modes the counter wraps from TOP to 0 like in the
//    free-running mode and sets the slice's INTR bit (and IRQ PWM_WRAP when
//    enabled); rp2040js advances the counter but raises no wrap.
// 3. Only a pin whose function is PWM feeds a slice's B input.
// 4. For fast inputs a slice may take its counter from a model of the signal
//    (setCountSource) instead of one JS call per edge: the counter then shows
//    the edges counted up to the current simulated time, with the slice's
//    divider, TOP and wrap flag, exactly as if each edge had been applied.
function patchPwmInputs(mcu) {
  const pwm = mcu.pwm;
  pwm.gpioOnInput = function gpioOnInput(index) {
    if (this.gpioDirection & (1 << index)) return;
    for (const channel of this.channels) {
      if (channel.pinB1 === index || channel.pinB2 === index) channel.gpioBChanged();
    }
  };
  for (const channel of pwm.channels) patchPwmChannel(mcu, channel);
}

function patchPwmChannel(mcu, channel) {
  const clock = mcu.clock;
  const countEdge = () => {
    channel.tickCounter++;
    if (channel.tickCounter >= channel.timer.prescaler) {
      channel.tickCounter -= channel.timer.prescaler;
      const before = channel.timer.counter;
      channel.timer.advance(1);
      if (before === channel.timer.top) channel.wrap();
    }
  };
  // Only a pin whose function is PWM feeds the slice (rp2040js ORs both
  // candidate pins whatever their function, so a high UART RX on GPIO 5 would
  // hold slice 2's B input high).
  Object.defineProperty(channel, "gpioBValue", {
    get() {
      const b1 = mcu.gpio[channel.pinB1];
      const b2 = channel.pinB2 >= 0 ? mcu.gpio[channel.pinB2] : null;
      return (b1.functionSelect === FUNCSEL_PWM && b1.inputValue) ||
        (b2 !== null && b2.functionSelect === FUNCSEL_PWM && b2.inputValue);
    },
  });
  channel.gpioBChanged = function gpioBChanged() {
    if (this.countSource) return; // the counter follows the signal model
    const value = this.gpioBValue;
    if (value === this.lastBValue) return;
    this.lastBValue = value;
    if (!(this.csr & 1)) return; // a stopped slice does not count
    switch (this.divMode) {
      case DIVMODE_GATED: this.updateEnable(); break;
      case DIVMODE_RISE: if (value) countEdge(); break;
      case DIVMODE_FALL: if (!value) countEdge(); break;
    }
  };

  // Counter taken from a signal model: source.edgesUpTo(nanos, falling) gives
  // the number of edges of the B input since time 0, source.timeOfEdge(n,
  // falling) the time of edge n (1-based).
  channel.countSource = null;
  let base = 0; // counter value at the last rebase
  let baseEdges = 0; // source edges at the last rebase
  let fracTicks = 0; // divider's fractional state at the last rebase
  let nextWrapTick = 0;
  const wrapAlarm = clock.createAlarm(() => { channel.wrap(); scheduleWrap(nextWrapTick); });
  const counting = () => (channel.csr & 1) && (channel.divMode === DIVMODE_RISE || channel.divMode === DIVMODE_FALL);
  const falling = () => channel.divMode === DIVMODE_FALL;
  const modulo = () => channel.timer.top + 1;
  const edgesNow = () => channel.countSource.edgesUpTo(clock.nanos, falling());
  const computed = () => {
    if (!counting()) return base;
    const ticks = Math.floor((edgesNow() - baseEdges + fracTicks) / channel.timer.prescaler);
    return (base + ticks) % modulo();
  };
  const rebase = () => {
    if (counting()) {
      const edges = edgesNow();
      const total = edges - baseEdges + fracTicks;
      const ticks = Math.floor(total / channel.timer.prescaler);
      base = (base + ticks) % modulo();
      fracTicks = total - ticks * channel.timer.prescaler;
      baseEdges = edges;
    } else {
      baseEdges = channel.countSource ? edgesNow() : 0;
    }
  };
  // Plans the wrap flag for the edge that takes the counter from TOP to 0.
  // Ticks are counted from the last rebase; `after` is the tick already reached.
  const scheduleWrap = (after) => {
    wrapAlarm.cancel();
    if (!channel.countSource || !counting()) return;
    const p = channel.timer.prescaler;
    const m = modulo();
    const reached = after ?? Math.floor((edgesNow() - baseEdges + fracTicks) / p);
    nextWrapTick = m * (Math.floor((base + reached) / m) + 1) - base;
    const edge = Math.ceil(baseEdges - fracTicks + nextWrapTick * p);
    const when = channel.countSource.timeOfEdge(edge, falling());
    if (Number.isFinite(when)) wrapAlarm.schedule(Math.max(0, when - clock.nanos));
  };
  channel.setCountSource = (source) => {
    const current = channel.countSource ? computed() : channel.timer.counter;
    channel.countSource = source;
    if (!source) {
      wrapAlarm.cancel();
      channel.timer.set(current);
      return;
    }
    base = current;
    fracTicks = 0;
    baseEdges = edgesNow();
    scheduleWrap();
  };
  // the signal changed its course (frequency, prescaler): re-plan the wrap
  channel.countSourceChanged = () => scheduleWrap();

  const read = channel.readRegister.bind(channel);
  channel.readRegister = (offset) => {
    if (offset === PWM_CTR && channel.countSource) return computed();
    return read(offset);
  };
  const write = channel.writeRegister.bind(channel);
  channel.writeRegister = (offset, value) => {
    if (!channel.countSource) { write(offset, value); return; }
    rebase();
    write(offset, value);
    if (offset === PWM_CTR) { base = value & 0xffff; fracTicks = 0; }
    base %= modulo();
    scheduleWrap();
  };
}

// PWM timing without an alarm per wrap where nothing needs one (speed).
// rp2040js schedules three alarms per period of every running slice (wrap,
// compare A, compare B). The delay timer (slice 1, about 1 MHz) and the
// contrast PWM (slice 0, about 100 kHz) run for ever, and those alarms would
// cost more than the whole firmware. A slice whose wrap raises no interrupt
// and paces no DMA, and whose outputs no device watches, is therefore
// computed when it is looked at: its INTR bit is set if a wrap has passed, the
// double-buffered TOP and CC take effect at the first wrap after they were
// written, and a pin it drives gets the level of its counter against CC when
// GPIO_IN is read. What the firmware can observe is the same as with alarms.
function patchPwmLazyWraps(mcu, pins) {
  const pwm = mcu.pwm;
  const clock = mcu.clock;
  const INTR = 0xa4, INTE = 0xa8, INTF = 0xac, INTS = 0xb0, EN = 0xa0;
  const DREQ_PWM_WRAP0 = 24;
  const pwmPins = (ch, a) => (a ? [ch.pinA1, ch.pinA2] : [ch.pinB1, ch.pinB2]).filter((p) => p >= 0);
  const drivesPin = (p) => mcu.gpio[p].functionSelect === FUNCSEL_PWM;
  const watched = (p) => pins.watchers[p].length > 0;

  for (const ch of pwm.channels) {
    ch.lazy = false;
    ch.lazyOutputs = false;
    ch.accounted = 0;
    ch.drivesAnyPin = false;
    // any rebase of the counter (enable, divider, CTR write, clock) restarts the wrap count
    ch.timer.listeners.push(() => { ch.accounted = wrapsAt(ch, clock.nanos); });
  }

  // Wraps since the timer's last rebase, at time t; and the time of wrap j.
  const rate = (ch) => ch.timer.baseFreq / ch.timer.prescalerValue / 1e9;
  const wrapsAt = (ch, t) => {
    const timer = ch.timer;
    if (!timer.enabled || !timer.baseFreq) return 0;
    return Math.floor((timer.baseValue + (t - timer.baseNanos) * rate(ch)) / (timer.topValue + 1));
  };
  const timeOfWrap = (ch, j) => ch.timer.baseNanos + (j * (ch.timer.topValue + 1) - ch.timer.baseValue) / rate(ch);

  const catchUp = (ch) => {
    const now = clock.nanos;
    const k = wrapsAt(ch, now);
    if (!ch.lazy || k <= ch.accounted) {
      ch.accounted = k;
      return;
    }
    pwm.intRaw |= 1 << ch.index;
    if (ch.topUpdated || ch.ccUpdated) {
      // the new period starts at the first of these wraps
      ch.timer.baseNanos = timeOfWrap(ch, ch.accounted + 1);
      ch.timer.baseValue = 0;
      if (ch.topUpdated) {
        ch.timer.topValue = ch.top;
        ch.topUpdated = false;
      }
      if (ch.ccUpdated) {
        ch.alarmA.targetValue = ch.cc & 0xffff;
        ch.alarmB.targetValue = ch.cc >>> 16;
        ch.ccUpdated = false;
      }
    }
    ch.accounted = wrapsAt(ch, now);
    pwm.checkInterrupts();
  };
  const catchUpAll = () => { for (const ch of pwm.channels) catchUp(ch); };

  const refreshOutputs = (ch) => {
    if (!ch.lazyOutputs || !ch.drivesAnyPin) return;
    catchUp(ch);
    const counter = ch.timer.counter;
    ch.setA(counter < ch.alarmA.targetValue);
    ch.setB(counter < ch.alarmB.targetValue);
  };

  // Which slices can do without alarms, after anything that may change it.
  const decide = () => {
    catchUpAll();
    const dmaPaced = new Set();
    for (const c of mcu.dma.channels) if (c.ctrl & 1) dmaPaced.add(c.treqValue);
    for (const ch of pwm.channels) {
      const zigzag = !!(ch.csr & 2);
      const lazy = !zigzag && !(pwm.intEnable & (1 << ch.index)) && !dmaPaced.has(DREQ_PWM_WRAP0 + ch.index);
      const outputsWatched = [...pwmPins(ch, true), ...pwmPins(ch, false)].some((p) => drivesPin(p) && watched(p));
      const lazyOutputs = !zigzag && !outputsWatched;
      ch.drivesAnyPin = [...pwmPins(ch, true), ...pwmPins(ch, false)].some(drivesPin);
      if (lazy !== ch.lazy) {
        ch.lazy = lazy;
        ch.accounted = wrapsAt(ch, clock.nanos);
        ch.alarmBottom.enable = !lazy;
      }
      if (lazyOutputs !== ch.lazyOutputs) {
        ch.lazyOutputs = lazyOutputs;
        ch.alarmA.enable = !lazyOutputs;
        ch.alarmB.enable = !lazyOutputs;
        if (!lazyOutputs) {
          const counter = ch.timer.counter;
          ch.setA(counter < ch.alarmA.targetValue);
          ch.setB(counter < ch.alarmB.targetValue);
        }
      }
    }
  };

  for (const ch of pwm.channels) {
    const read = ch.readRegister;
    ch.readRegister = (offset) => {
      catchUp(ch);
      return read(offset);
    };
    const write = ch.writeRegister;
    ch.writeRegister = (offset, value) => {
      catchUp(ch);
      const phaseCorrect = ch.csr & 2;
      write(offset, value);
      if (offset === 0 && (ch.csr & 2) !== phaseCorrect) decide();
      else refreshOutputs(ch);
    };
  }
  const read = pwm.readUint32.bind(pwm);
  pwm.readUint32 = (offset) => {
    if (offset >= EN) catchUpAll();
    return read(offset);
  };
  const write = pwm.writeUint32.bind(pwm);
  pwm.writeUint32 = (offset, value) => {
    if (offset < EN) { write(offset, value); return; }
    catchUpAll();
    write(offset, value);
    if (offset === INTE || offset === INTF || offset === EN) decide();
    if (offset === INTR || offset === INTS) catchUpAll();
  };
  // function select (IO_BANK0 GPIOn_CTRL) and DMA channel control
  const io = mcu.peripherals[0x40014];
  const ioWrite = io.writeUint32.bind(io);
  io.writeUint32 = (offset, value) => {
    ioWrite(offset, value);
    if (offset < 0xf0 && offset & 4) decide();
  };
  const dmaWrite = mcu.dma.writeUint32.bind(mcu.dma);
  mcu.dma.writeUint32 = (offset, value) => {
    dmaWrite(offset, value);
    if ((offset & 0xf) === 0xc || (offset & 0x3f) === 0x10 || (offset & 0x3f) === 0x20 || (offset & 0x3f) === 0x30) decide();
  };
  // The firmware sees a lazily driven pin only through GPIO_IN.
  const sioRead = mcu.sio.readUint32.bind(mcu.sio);
  mcu.sio.readUint32 = (offset) => {
    if (offset === 0x004) for (const ch of pwm.channels) refreshOutputs(ch);
    return sioRead(offset);
  };
  decide();
}

// PIO: rp2040js runs 1000 steps per setTimeout whatever the core does, ignores
// CLKDIV and delay cycles, and steps disabled machines. The chip runs each
// enabled state machine at clk_sys / CLKDIV. The board's loop steps the
// machines itself (pio-stepper.js), so the package's own loop is switched off.
function patchPioRunLoop(mcu) {
  for (const pio of mcu.pio) {
    pio.run = () => {};
  }
}

// UART: rp2040js hands every written byte to onByte at once and never sets
// TXFF or BUSY. A PL011 keeps up to 32 bytes in its transmit FIFO (1 without
// FEN) and shifts each out in start + data + parity + stop bits at the rate of
// IBRD/FBRD, so a long line blocks the sender. Received bytes beyond a full
// FIFO are lost, and so are bytes that arrive while UARTEN or RXE is clear.
//
// rp2040js keeps no UARTDMACR and never raises the receive DREQ
// (DREQ_UART1_RX = 23 for UART1), so a DMA channel paced by it would never
// move a byte. On the chip the receive request stands while RXDMAE is set and
// the receive FIFO holds a byte; rp2040js's DMA takes DREQs as levels, so the
// level follows every push and pull. Transmit DMA and DMA on error are not
// modelled: enabling them stops the run.
//
// The PL011 takes no new line control or divisor while it is enabled (IBRD
// and FBRD latch only with the LCR_H write, and that write must come with
// UARTEN clear): such a write stops the run, as on the host model.
function patchUart(mcu, uart) {
  const UARTDR = 0x0, UARTIBRD = 0x24, UARTFBRD = 0x28, UARTLCR_H = 0x2c, UARTDMACR = 0x48;
  const TXFE = 1 << 7, TXFF = 1 << 5, BUSY = 1 << 3, RXFF = 1 << 6, RXFE = 1 << 4;
  const RXDMAE = 1 << 0, TXDMAE = 1 << 1, DMAONERR = 1 << 2;
  const tx = [];
  let shifting = false;
  let dmacr = 0;
  const frameNanos = () => {
    const lcr = uart.lineCtrlRegister;
    const bits = 1 + (5 + ((lcr >> 5) & 3)) + (lcr & 2 ? 1 : 0) + (lcr & 8 ? 2 : 1);
    const divider = uart.intDivisor + uart.fracDivisor / 64;
    if (!divider || !mcu.clkPeri) return 0;
    return (bits * 16 * divider * 1e9) / mcu.clkPeri;
  };
  const startNext = () => {
    if (shifting || tx.length === 0) return;
    shifting = true;
    shiftAlarm.schedule(frameNanos());
  };
  const shiftAlarm = mcu.clock.createAlarm(() => {
    shifting = false;
    const byte = tx.shift();
    uart.onByte?.(byte);
    startNext();
  });
  const rxRequest = () => {
    if (dmacr & RXDMAE && !uart.rxFIFO.empty) mcu.dma.setDREQ(uart.dreq.rx);
    else mcu.dma.clearDREQ(uart.dreq.rx);
  };
  const depth = () => (uart.fifosEnabled ? 32 : 1);
  Object.defineProperty(uart, 'flags', {
    get() {
      return (uart.rxFIFO.full ? RXFF : 0) | (uart.rxFIFO.empty ? RXFE : 0) |
        (tx.length >= depth() ? TXFF : 0) | (tx.length === 0 ? TXFE : 0) | (shifting ? BUSY : 0);
    },
  });
  const read = uart.readUint32.bind(uart);
  uart.readUint32 = (offset) => {
    if (offset === UARTDMACR) return dmacr;
    const value = read(offset);
    if (offset === UARTDR) rxRequest();
    return value;
  };
  const write = uart.writeUint32.bind(uart);
  const names = { [UARTIBRD]: 'IBRD', [UARTFBRD]: 'FBRD', [UARTLCR_H]: 'LCR_H' };
  uart.writeUint32 = (offset, value) => {
    if (names[offset] && uart.enabled) {
      mcu.logger.error(uart.name, `${names[offset]} written while UARTEN is set ` +
        '(the PL011 takes a new line control or divisor only while disabled)');
    }
    if (offset === UARTDMACR) {
      dmacr = value & 7;
      if (dmacr & (TXDMAE | DMAONERR)) mcu.logger.error(uart.name, 'transmit DMA and DMA on error are not modelled');
      rxRequest();
      return;
    }
    if (offset !== UARTDR) { write(offset, value); return; }
    if (!(uart.enabled && uart.txEnabled)) return; // a disabled transmitter sends nothing
    if (tx.length >= depth()) return; // written while full: lost, as on the chip
    tx.push(value & 0xff);
    startNext();
  };
  const feed = uart.feedByte.bind(uart);
  uart.feedByte = (value) => {
    if (!(uart.enabled && uart.rxEnabled) || uart.rxFIFO.full) return;
    feed(value);
    rxRequest();
  };
  uart.frameNanos = frameNanos;
}

// ADC: rp2040js converts in 2 us as if clk_adc were 48 MHz. A conversion takes
// 96 clk_adc cycles; this firmware runs clk_adc from the 12 MHz crystal, so a
// free-running conversion takes 8 us. The value comes from the board
// (setAnalogSource: per input, a function of the time and the pad's pulls).
function patchAdc(mcu) {
  const adc = mcu.adc;
  const clkAdc = () => {
    const ctrl = mcu.clocks.adcCtrl;
    if (!(ctrl & (1 << 11))) return 0;
    switch ((ctrl >> 5) & 7) {
      case 0: return mcu.pllUsb.frequency;
      case 1: return mcu.pllSys.frequency;
      case 2: return mcu.roscFreq;
      case 3: return mcu.xoscFreq;
      default: return 0;
    }
  };
  adc.analogSources = [];
  adc.setAnalogSource = (channel, fn) => { adc.analogSources[channel] = fn; };
  adc.onADCRead = (channel) => {
    adc.currentChannel = channel;
    const f = clkAdc();
    if (!f) return; // no clock: the conversion never ends
    adc.sampleAlarm.schedule((96 * 1e9) / f);
  };
  adc.sampleAlarm.callback = () => {
    const source = adc.analogSources[adc.currentChannel];
    const value = source ? source(mcu.clock.nanos) : adc.channelValues[adc.currentChannel];
    adc.completeADCRead(Math.max(0, Math.min(4095, Math.round(value))), false);
  };
  // In free-running mode the next conversion starts as the last one ends, or
  // after DIV + 1 clk_adc cycles when that is longer (rp2040js times the
  // pause at 48 MHz).
  const complete = adc.completeADCRead.bind(adc);
  adc.completeADCRead = (value, error) => {
    const many = adc.cs & (1 << 3);
    const div = adc.divider;
    if (!many || div <= 96) {
      complete(value, error);
      return;
    }
    adc.cs &= ~(1 << 3);
    complete(value, error);
    adc.cs |= 1 << 3;
    const f = clkAdc();
    if (f) adc.multiShotAlarm.schedule(((div - 96) * 1e9) / f);
  };
}

// SPI (PL022): rp2040js puts a received frame into the receive FIFO as the
// frame ends, together with BSY falling. On the chip the frame crosses from
// the serial side (clk_peri) into the register side (clk_sys) on a path of
// its own, and the PL022 promises only that this takes less than one frame.
// As in the host model (sim/rp2040/spi.h), the frame enters one clk_sys cycle short
// of its own length after its end; BSY still falls at the end, so the last
// frame of a transfer is missing from the FIFO for that long after the port
// is idle. A device that answers in no time (a test's stand-in) gets its
// answer in at once.
function patchSpiLateReceive(mcu, spi) {
  let waiting = null; // the received frame on its way into the FIFO
  let frameStart = 0;
  const enter = () => {
    if (waiting === null) return;
    const value = waiting;
    waiting = null;
    if (!spi.rxFIFO.full) spi.rxFIFO.push(value);
    else spi.intRaw |= 1; // RORRIS: the frame is lost
    spi.fifosUpdated();
  };
  const alarm = mcu.clock.createAlarm(enter);
  const doTX = spi.doTX.bind(spi);
  spi.doTX = function doTXTimed() {
    if (!this.busy && !this.txFIFO.empty) frameStart = mcu.clock.nanos;
    doTX();
  };
  spi.completeTransmit = function completeTransmit(rxValue) {
    enter(); // the frame before entered before this one ended
    this.busy = false;
    waiting = rxValue;
    const delay = mcu.clock.nanos - frameStart - 1e9 / mcu.clkSys;
    if (delay > 0) alarm.schedule(delay);
    else enter();
    this.fifosUpdated();
    this.doTX();
  };
}

// Patches that depend on the devices on the board (who watches which pin):
// applied once the devices are in place.
export function applyBoardPatches(mcu, pins) {
  patchPwmLazyWraps(mcu, pins);
}

export function applyChipPatches(mcu) {
  for (const pin of mcu.gpio) pin.padValue = PAD_RESET;
  patchVreg(mcu);
  patchStartClock(mcu);
  patchXoscStartup(mcu);
  patchTimer(mcu);
  patchSsi(mcu);
  patchBusctrl(mcu);
  patchPwmInputs(mcu);
  patchPioRunLoop(mcu);
  for (const uart of mcu.uart) patchUart(mcu, uart);
  for (const spi of mcu.spi) patchSpiLateReceive(mcu, spi);
  patchAdc(mcu);
}
