// A run of sub-intervals as the regression accumulator meets it on the
// board, generated from a model of the input, the prescaler path, the edge
// counter and the TDC, for same-points.test.js. Each step is one of the
// lines regression-replay reads (numbers in hex):
//   I e t   a sub-interval with a TDC result: count e (16 bits), stamp t (40 bits)
//   N       a sub-interval without a result
//   P e t   a point through F1_punkt_64
//   V a, U a, G, L ...   the main loop's prescaler decision, the restart
//           setting, a gate's evaluation, the record of a long gate
import { uniform } from '../lib/random.js';

export const TDC_PER_S = 655.36e9; // 2^16 divisions of the 10 MHz reference
const SUB_INTERVAL_S = (26 * 100) / 132.6e6; // slice 6: (TOP + 1) x 100 cycles of clk_sys
const READ_S = 3e-6; // the TDC stamps again from the end of the interrupt's read
const STAMP_RANGE = 2 ** 40;
const COUNT_RANGE = 0x10000;
const MS = 1e-3 / SUB_INTERVAL_S; // sub-intervals per millisecond
const M64 = (1n << 64n) - 1n;
const M128 = (1n << 128n) - 1n;

const hex = (v) => BigInt(v).toString(16);

export function boardRun(seed = 7) {
  const random = uniform(seed);
  const steps = [];
  const out = (...s) => steps.push(s.map((v) => (typeof v === 'string' ? v : hex(v))).join(' '));

  // The input: phase in periods, phase0 at t0, frequency f.
  let f = 1e6;
  let t0 = 0;
  let phase0 = 0;
  const phase = (t) => phase0 + f * (t - t0);
  // Slice 2 counts the edges of the path GPIO 16 selects: every input edge,
  // or every fourth (the divider runs all the time). count = base + edges of
  // that path since t = 0.
  let period = 1;
  let base = COUNT_RANGE - 3000; // the counter wraps some 100 sub-intervals in
  const countOf = (k) => (((base + k) % COUNT_RANGE) + COUNT_RANGE) % COUNT_RANGE;
  const stampOffset = STAMP_RANGE - Math.round(0.1 * TDC_PER_S); // the stamp wraps 0.1 s into the run
  const stampAt = (t) => (Math.floor(t * TDC_PER_S + (random() - 0.5) * 6) + stampOffset) % STAMP_RANGE;
  // The first edge of the selected path after time a: its number and time.
  const edgeAfter = (a) => {
    const k = Math.floor(phase(a) / period) + 1;
    return { k, t: t0 + (k * period - phase0) / f };
  };

  let T = 1e-3; // the interrupt of the current sub-interval
  let slot = Math.round(T / SUB_INTERVAL_S);
  let edge = edgeAfter(T);
  let applied = null; // the prescaler state the firmware last applied (none at power-up)
  let wanted = 0;
  let restartOnSwitch = 1;
  let lastCount = null;
  let lastStamp = 0;
  let sinceGate = 0;
  const gate = 3000; // sub-intervals per gate
  let gateDueIn = Infinity; // sub-intervals until the main loop evaluates early (after a restart)
  let kind = 'I';
  let staleSoon = false;

  const evaluate = () => {
    out('G');
    sinceGate = 0;
    gateDueIn = Infinity;
  };

  // One sub-interval: a point when the TDC has stamped an edge since its last
  // read, otherwise the waiting point goes in.
  const subInterval = () => {
    slot++;
    T = slot * SUB_INTERVAL_S + random() * 0.6e-6; // entry latency
    if (edge.t < T) {
      let switched = false;
      if (kind === 'I' && wanted !== applied) {
        // GPIO 16 changes first; the count and stamp read after it are of the
        // edge before. The multiplexer may add one edge as it switches.
        switched = applied !== null;
        applied = wanted;
        if (switched) {
          const k = Math.floor(phase(T) / period);
          const c = base + k + (random() < 0.5 ? 1 : 0);
          period = applied ? 4 : 1;
          base = c - Math.floor(phase(T) / period);
          if (restartOnSwitch) gateDueIn = 15;
        } else if (restartOnSwitch) {
          gateDueIn = 15;
        }
      }
      // Now and then, and right after a switch, a count the DMA had not
      // renewed yet: the same count again, a point without events.
      let count = countOf(edge.k);
      if ((staleSoon || random() < 0.002) && lastCount !== null) count = lastCount;
      staleSoon = switched;
      const stamp = stampAt(edge.t);
      out(kind, count, stamp);
      lastCount = count;
      lastStamp = stamp;
      edge = edgeAfter(T + READ_S); // on the path now selected
    } else {
      out('N');
    }
    sinceGate++;
    if (--gateDueIn <= 0 || sinceGate >= gate) evaluate();
  };

  const run = (n) => { for (let i = 0; i < n; i++) subInterval(); };
  // The input changes at the current instant, phase-continuous.
  const setInput = (hz) => {
    phase0 = phase(T);
    t0 = T;
    f = hz;
    if (edge.t >= T) edge = edgeAfter(T);
  };

  // Power-up at 1 MHz: the first point applies the prescaler state (off),
  // restarts and discards three; then two gates, the stamp and the count
  // wrapping in them.
  run(2 * gate + 40);
  // 30 MHz: the main loop sees the coarse rate after a millisecond and asks
  // for the prescaler; the switch restarts, the evaluation follows at once,
  // then gates with every edge standing for four periods.
  setInput(30e6);
  run(Math.round(MS));
  out('V', 1);
  wanted = 1;
  run(2 * gate);
  // Back to 1 MHz without a restart on switching: the gate runs on, three
  // points are still discarded.
  out('U', 0);
  restartOnSwitch = 0;
  setInput(1e6);
  run(Math.round(MS));
  out('V', 0);
  wanted = 0;
  run(gate);
  out('U', 1);
  restartOnSwitch = 1;
  // 20 kHz: most sub-intervals have no result, the waiting point goes in there.
  setInput(20e3);
  run(800);
  evaluate();
  // Points through F1_punkt_64 (the accumulator's entry for tests and tools).
  setInput(1e6);
  kind = 'P';
  run(200);
  kind = 'I';
  run(20);
  evaluate();

  // Durations near the 40-bit limit (the most a difference can say) with
  // large counts: x passes 2^47 after 128 points and the portable products
  // take over.
  let count = lastCount;
  let stamp = lastStamp;
  const jump = (dt, de) => {
    stamp = (stamp + dt) % STAMP_RANGE;
    count = (count + de) % COUNT_RANGE;
    out('I', count, stamp);
  };
  for (let i = 0; i < 150; i++) jump(STAMP_RANGE - 1 - Math.floor(random() * 2 ** 30), 1 + Math.floor(random() * 0xfffe));
  out('G');

  // A long gate's record, then points across the kernel's limits and sums
  // carrying across every word and past 2^128. The prescaler is off here: a
  // sub-interval (12.85e6 units) at 30 MHz counts about 600 edges.
  const dt = Math.round(SUB_INTERVAL_S * TDC_PER_S);
  const points = (n, de) => { for (let i = 0; i < n; i++) jump(dt + Math.floor(random() * 40) - 20, de + Math.floor(random() * 3)); };
  const load = (r) => out('L', r.n, r.xi, r.yi, r.sx & M64, r.sy & M64, r.sxx >> 64n, r.sxx & M64, r.sxy >> 64n, r.sxy & M64);
  const X47 = 1n << 47n;
  const Y32 = 1n << 32n;
  // x just below 2^47 (kernel), then past it (portable); the sums wrap.
  load({ n: 10n ** 7n, xi: X47 - BigInt(dt) * 5n / 2n, yi: 10n ** 9n, sx: M64 - 10n ** 6n, sy: M64 - 10n ** 3n,
    sxx: M128 - X47 * X47, sxy: (1n << 96n) - 1n - 10n ** 6n });
  points(6, 600);
  out('G');
  // y just below 2^32 (kernel), then past it (portable), x in the kernel's range.
  load({ n: 10n ** 7n, xi: 1n << 40n, yi: Y32 - 1500n, sx: 0n, sy: M64 - 1n,
    sxx: (1n << 64n) - 1n, sxy: M128 - (1n << 72n) });
  points(6, 600);
  out('G');
  // Far past both limits: every high word of x and y in use (x beyond 2^48,
  // y beyond 2^47, near 2^64), as long as the record would have to run.
  for (const [xi, yi] of [[0x1_2345_6789_abcdn, 0xabcd_1234_5678n], [0xf000_0000_0000_0000n, 0x1000_0000_0000_0000n]]) {
    load({ n: 1n << 40n, xi, yi, sx: M64, sy: M64, sxx: M128 - xi * xi, sxy: M128 - xi * yi });
    points(3, 600);
  }
  out('G');
  // Kernel range throughout, sums one below every word boundary.
  for (const s of [M128, (1n << 96n) - 1n, (1n << 64n) - 1n, (1n << 32n) - 1n, 0xffffffff_00000000_ffffffff_00000000n]) {
    load({ n: 5n, xi: 0x7fff_0000_ffffn - BigInt(dt) * 4n, yi: 0xffff_0000n - 3000n, sx: 0n, sy: 0n, sxx: s, sxy: M128 - s });
    points(3, 600);
  }
  out('G');
  return steps;
}
