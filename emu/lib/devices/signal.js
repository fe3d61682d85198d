// The input signal at the board's input connector and the divide-by-four
// prescaler behind it, selected by GPIO 16 (high = prescaler in).
//
// The signal is a square wave of a frequency that may change at given times
// (phase-continuous). Rising edges of the input lie at integer phases
// (phase = cycles since power-up), falling edges half a cycle later. The
// prescaler's divider runs all the time; its output rises at every fourth
// input rising edge (phases 0, 4, 8, ...) and falls two cycles later. The
// multiplexer after it feeds one of the two to the edge counter (GPIO 21) and
// to the TDC's stop input, so both see the same edges.
//
// Everything is computed from the phase, so an edge counter can be read at
// any time without one call per edge.

const EPS = 1e-9; // in cycles: an edge exactly at the query time has happened

export class Signal {
  constructor({ frequency = 10e6, phase = 0 } = {}) {
    this.t0 = 0; // start of the current frequency segment, ns
    this.phase0 = phase;
    this.frequency = frequency;
    this.divisor = 1; // 1 = direct, 4 = prescaler in
    this.switchPhase = phase; // input phase at the last prescaler switch
    this.base = [0, 0]; // rising, falling edges counted before that switch
    this.listeners = [];
  }

  onChange(fn) {
    this.listeners.push(fn);
  }

  phaseAt(t) {
    return this.phase0 + (this.frequency * (t - this.t0)) / 1e9;
  }

  timeOfPhase(phase) {
    if (this.frequency <= 0) return Infinity;
    return this.t0 + ((phase - this.phase0) * 1e9) / this.frequency;
  }

  // Edge index (within the current prescaler setting) of the last edge at or
  // before the given phase.
  index(phase, falling) {
    const offset = falling ? this.divisor / 2 : 0;
    return Math.floor((phase - offset) / this.divisor + EPS);
  }

  // Edges after the multiplexer since power-up, up to and including time t.
  edgesUpTo(t, falling = false) {
    const k = falling ? 1 : 0;
    return this.base[k] + this.index(this.phaseAt(t), falling) - this.index(this.switchPhase, falling);
  }

  // Time of edge n (1-based, as counted by edgesUpTo) after the multiplexer.
  timeOfEdge(n, falling = false) {
    const k = falling ? 1 : 0;
    const j = this.index(this.switchPhase, falling) + (n - this.base[k]);
    return this.timeOfPhase(j * this.divisor + (falling ? this.divisor / 2 : 0));
  }

  // Time of the first rising edge after the multiplexer strictly after t.
  nextRisingAfter(t) {
    return this.timeOfEdge(this.edgesUpTo(t) + 1);
  }

  // Level after the multiplexer at time t.
  levelAt(t) {
    const cycle = (this.phaseAt(t) + EPS) / this.divisor;
    return cycle - Math.floor(cycle) < 0.5;
  }

  setFrequency(t, frequency) {
    this.phase0 = this.phaseAt(t);
    this.t0 = t;
    this.frequency = frequency;
    for (const fn of this.listeners) fn();
  }

  setPrescaler(t, on) {
    const divisor = on ? 4 : 1;
    if (divisor === this.divisor) return;
    this.base = [this.edgesUpTo(t, false), this.edgesUpTo(t, true)];
    this.switchPhase = this.phaseAt(t);
    this.divisor = divisor;
    for (const fn of this.listeners) fn();
  }
}
