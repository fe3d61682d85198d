// Runs the PIO state machines in lock-step with the core clock.
//
// On the chip each enabled state machine executes one instruction per
// clk_sys / CLKDIV, stalls for the instruction's delay cycles, and only the
// enabled machines run. Here a machine's position is tied to simulated time:
// sync() steps every running machine up to the clk_sys cycle of the present
// moment. The board's loop calls it after every core instruction, and it is
// also called right before an input pin changes (from inside the clock's
// alarm, at the exact time of the change) and before the core touches a PIO
// register, so a machine sees every level for exactly the cycles it lasted,
// even a strobe shorter than the core instruction during which it came.
//
// Speed: most of the time a machine spins in a loop of JMP instructions whose
// conditions do not change while the pins stay as they are (the strobe wait
// loop). Such a machine is "parked": its loop is recorded and it is not
// stepped until its JMP pin or one of its PIO's registers changes; then its
// program counter is set to where the loop would have reached, and stepping
// resumes. The instruction words are still decoded from the PIO's own memory,
// so a wrong program behaves wrongly here too.

const JMP = 0;

class Machine {
  constructor(pio, sm) {
    this.pio = pio;
    this.sm = sm;
    this.at = 0; // clk_sys cycle up to which this machine has run
    this.stall = 0; // delay cycles still to wait
    this.divAccumulator = 0; // in 1/256 clk_sys cycles
    this.loop = null; // parked: the program counters of the loop
  }

  get divider() {
    const int = this.sm.clockDivInt || 0x10000;
    return int * 256 + this.sm.clockDivFrac;
  }
}

export class PioStepper {
  constructor(mcu) {
    this.mcu = mcu;
    this.clock = mcu.clock;
    this.baseNanos = 0;
    this.baseCycle = 0;
    this.nsPerCycle = 1e9 / mcu.clkSys;
    this.machines = [];
    this.running = []; // enabled and not parked
    this.parked = [];
    this.parkedPins = 0;
    mcu.addClockListener((hz) => {
      this.baseCycle = this.cycleAt(this.clock.nanos);
      this.baseNanos = this.clock.nanos;
      this.nsPerCycle = 1e9 / hz;
    });
    for (const pio of mcu.pio) {
      for (const sm of pio.machines) this.machines.push(new Machine(pio, sm));
      const write = pio.writeUint32.bind(pio);
      pio.writeUint32 = (offset, value) => {
        this.sync();
        this.wake();
        write(offset, value);
        this.refresh();
      };
      const read = pio.readUint32.bind(pio);
      pio.readUint32 = (offset) => {
        this.sync();
        return read(offset);
      };
    }
    for (const pin of mcu.gpio) {
      const set = pin.setInputValue.bind(pin);
      pin.setInputValue = (value) => {
        // the machines run up to this moment on the old level
        if (this.running.length) this.sync();
        // a parked loop can only depend on its JMP pin
        if (this.parkedPins & (1 << pin.index)) this.wake();
        set(value);
      };
    }
    // input inversion (IO_BANK0 GPIOn_CTRL INOVER) changes what a JMP PIN sees
    const io = mcu.peripherals[0x40014];
    const ioWrite = io.writeUint32.bind(io);
    io.writeUint32 = (offset, value) => {
      if (this.running.length) this.sync();
      if (this.parked.length) this.wake();
      ioWrite(offset, value);
    };
    this.refresh();
  }

  get active() {
    return this.running.length > 0;
  }

  cycleAt(nanos) {
    return this.baseCycle + (nanos - this.baseNanos) / this.nsPerCycle;
  }

  // The clk_sys cycle of the present moment.
  now() {
    return Math.floor(this.cycleAt(this.clock.nanos) + 1e-6);
  }

  refresh() {
    const now = this.now();
    for (const m of this.machines) {
      if (!m.sm.enabled) {
        m.loop = null;
        m.at = now;
      }
    }
    this.running = this.machines.filter((m) => m.sm.enabled && !m.loop);
    this.parked = this.machines.filter((m) => m.sm.enabled && m.loop);
    this.parkedPins = 0;
    for (const m of this.parked) this.parkedPins |= 1 << m.sm.jmpPin;
  }

  // Brings parked machines to the point of their loop they have reached now.
  wake() {
    if (!this.parked.length) return;
    const now = this.now();
    for (const m of this.parked) {
      const total = (now - m.at) * 256 + m.divAccumulator;
      const steps = Math.floor(total / m.divider);
      m.divAccumulator = total - steps * m.divider;
      m.sm.pc = m.loop[steps % m.loop.length];
      m.loop = null;
      m.at = now;
    }
    this.refresh();
  }

  // Steps every running machine up to the present cycle.
  sync() {
    if (!this.running.length) return;
    const now = this.now();
    let parkedAny = false;
    for (const m of this.running) {
      if (now <= m.at) continue;
      const div = m.divider;
      m.divAccumulator += (now - m.at) * 256;
      m.at = now;
      while (m.divAccumulator >= div) {
        m.divAccumulator -= div;
        if (m.stall > 0) {
          m.stall--;
          continue;
        }
        const before = m.sm.cycles;
        m.sm.step();
        const extra = m.sm.cycles - before - 1;
        if (extra > 0) m.stall = extra;
      }
      if (this.tryPark(m)) parkedAny = true;
    }
    for (const pio of this.mcu.pio) pio.checkChangedPins();
    if (parkedAny) this.refresh();
  }

  // A machine whose next instructions are JMPs without side effects that lead
  // back to the current one, under the present conditions, only spins.
  tryPark(m) {
    const { sm, pio } = m;
    if (m.stall || sm.waiting || sm.execValid) return false;
    const start = sm.pc;
    const loop = [];
    let pc = start;
    for (let i = 0; i < 32; i++) {
      const word = pio.instructions[pc];
      if (word >>> 13 !== JMP) return false;
      if ((word >> 8) & 0x1f) return false; // delay or side-set: leave it to the stepper
      const condition = (word >> 5) & 7;
      if (condition === 2 || condition === 4) return false; // X--, Y-- change the machine
      loop.push(pc);
      const taken = sm.jmpCondition(condition);
      if (taken) pc = word & 0x1f;
      else pc = pc === sm.wrapTop ? sm.wrapBottom : (pc + 1) & 0x1f;
      if (pc === start) {
        m.loop = loop;
        return true;
      }
      if (loop.includes(pc)) return false; // a loop that does not pass here: step on
    }
    return false;
  }
}
