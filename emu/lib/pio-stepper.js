// Runs the PIO state machines in lock-step with the core clock.
//
// On the chip each enabled state machine executes one instruction per
// clk_sys / CLKDIV, stalls for the instruction's delay cycles, and only the
// enabled machines run. The board's loop calls advance(cycles) after every
// core instruction (and while the core sleeps), so a machine sees a pin change
// within the cycles of the instruction during which it happened.
//
// Speed: most of the time a machine spins in a loop of JMP instructions whose
// conditions do not change while the pins stay as they are (the strobe wait
// loop). Such a machine is "parked": its loop is recorded and it is not
// stepped until an input pin or one of its PIO's registers changes; then its
// program counter is set to where the loop would have reached, and stepping
// resumes. The instruction words are still decoded from the PIO's own memory,
// so a wrong program behaves wrongly here too.

const JMP = 0;

class Machine {
  constructor(pio, sm) {
    this.pio = pio;
    this.sm = sm;
    this.stall = 0; // delay cycles still to wait
    this.divAccumulator = 0; // in 1/256 clk_sys cycles
    this.loop = null; // parked: the program counters of the loop
    this.parkedAt = 0; // cycle at which it was parked
    this.parkedAccumulator = 0;
  }

  get divider() {
    const int = this.sm.clockDivInt || 0x10000;
    return int * 256 + this.sm.clockDivFrac;
  }
}

export class PioStepper {
  constructor(mcu) {
    this.mcu = mcu;
    this.cycle = 0; // clk_sys cycles since power-up
    this.machines = [];
    this.running = []; // enabled and not parked
    this.parked = [];
    this.parkedPins = 0;
    for (const pio of mcu.pio) {
      for (const sm of pio.machines) this.machines.push(new Machine(pio, sm));
      const write = pio.writeUint32.bind(pio);
      pio.writeUint32 = (offset, value) => {
        this.wake();
        write(offset, value);
        this.refresh();
      };
    }
    for (const pin of mcu.gpio) {
      const set = pin.setInputValue.bind(pin);
      pin.setInputValue = (value) => {
        // a parked loop can only depend on its JMP pin
        if (this.parkedPins & (1 << pin.index)) this.wake();
        set(value);
      };
    }
    // input inversion (IO_BANK0 GPIOn_CTRL INOVER) changes what a JMP PIN sees
    const io = mcu.peripherals[0x40014];
    const ioWrite = io.writeUint32.bind(io);
    io.writeUint32 = (offset, value) => {
      if (this.parked.length) this.wake();
      ioWrite(offset, value);
    };
    this.refresh();
  }

  get active() {
    return this.running.length > 0;
  }

  // Which machines run: every enabled one, parked or not.
  refresh() {
    this.running = this.machines.filter((m) => m.sm.enabled && !m.loop);
    this.parked = this.machines.filter((m) => m.sm.enabled && m.loop);
    this.parkedPins = 0;
    for (const m of this.parked) this.parkedPins |= 1 << m.sm.jmpPin;
    for (const m of this.machines) if (!m.sm.enabled) m.loop = null;
  }

  // Brings parked machines to the point of their loop they have reached now.
  wake() {
    if (!this.parked.length) return;
    for (const m of this.parked) {
      const steps = Math.floor(((this.cycle - m.parkedAt) * 256 + m.parkedAccumulator) / m.divider);
      m.divAccumulator = ((this.cycle - m.parkedAt) * 256 + m.parkedAccumulator) - steps * m.divider;
      m.sm.pc = m.loop[steps % m.loop.length];
      m.loop = null;
    }
    this.refresh();
  }

  advance(cycles) {
    this.cycle += cycles;
    if (!this.running.length) return;
    let parkedAny = false;
    for (const m of this.running) {
      const div = m.divider;
      m.divAccumulator += cycles * 256;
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
        m.parkedAt = this.cycle;
        m.parkedAccumulator = m.divAccumulator;
        return true;
      }
      if (loop.includes(pc)) return false; // a loop that does not pass here: step on
    }
    return false;
  }
}
