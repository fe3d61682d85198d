// The same points give the same sums: one run of sub-intervals (point-script.js:
// 1 MHz, the switch to 30 MHz with the prescaler and back, restarts and
// discards, wrapping stamps and counts, a slow input, points past the Thumb
// kernel's limits and sums carrying across every word) goes through the host
// build's accumulator (regression-replay) and through the ARM image's own
// functions on the emulated core, and after every step the record, the start
// values, the restart count, the prescaler pin and each gate's evaluation
// must be equal, bit for bit.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { test } from 'node:test';

import { ImageCaller } from '../lib/image-call.js';
import { boardRun } from './point-script.js';
import { BUILD, firmwareBoard } from './support.js';

const REPLAY = process.env.REGRESSION_REPLAY ?? resolve(BUILD, 'host/tools/regression-replay/regression-replay');
const SPI1 = 0x40040000;
const SIO_GPIO_OUT = 0xd0000010;
const PIN_PRESCALER = 16;

// The fields in regression-replay's order; 128-bit sums are one field.
const RECORD = ['n', 'xi', 'yi', 'sum_xi', 'sum_yi', 'sum_xi2', 'sum_xiyi'];
const FIELDS = [...RECORD, 'start_ereignis', 'start_zeit', 'mess_zeit', 'mess_ereignisse', 'neustarts', 'mess_dauer',
  'vorteiler_pin', ...RECORD.map((f) => `fx_${f}`), 'ergebnis', 'reg_ereignisse', 'eff_zeit1'];

// The ARM image with its accumulator callable, and a TDC that answers each
// result read with the stamp the script gives.
class ArmAccumulator {
  constructor() {
    const board = firmwareBoard({ signal: 0, noTdc: true, noLcd: true, noEeprom: true });
    this.board = board;
    this.image = new ImageCaller(board);
    const c = this.image;
    const fn = (name) => c.entry(name);
    this.fn = {
      handle: fn('_Z16handle_F1_reg_64v'),
      nachtragen: fn('_Z19F1_punkt_nachtragenv'),
      punkt: fn('_Z11F1_punkt_64my'),
      bewerte: fn('_Z21bewerte_F1_messung_64v'),
    };
    const at = (name) => board.symbol(name).value >>> 0;
    this.at = Object.fromEntries(['F1_reg', 'Fx_reg', 'F1_start_ereignis', 'F1_start_zeit', 'F1_mess_zeit',
      'F1_mess_ereignisse', 'F1_neustarts', 'F1_mess_dauer', 'PWM_CH2_event', 'auto_vorteiler_aktiv',
      'auto_vorteiler_umschaltung', 'reg_ereignisse', 'eff_zeit1'].map((n) => [n, at(n)]));
    this.ergebnis = 0n;

    // SPI1 as init_AS6501 leaves it (8-bit frames, enabled); the answers come
    // back at once, so the read's wait for the idle port passes.
    const { mcu } = board;
    mcu.writeUint32(SPI1 + 0x00, 0x87);
    mcu.writeUint32(SPI1 + 0x10, 4);
    mcu.writeUint32(SPI1 + 0x04, 2);
    const spi = mcu.spi[1];
    this.answers = [];
    spi.onTransmit = () => spi.completeTransmit(this.answers.shift() ?? 0);
  }

  loadStamp(t) {
    const index = Number(t >> 16n);
    const stop = Number(t & 0xffffn);
    this.answers = [0, (index >> 16) & 0xff, (index >> 8) & 0xff, index & 0xff, 0, stop >> 8, stop & 0xff];
  }

  step(line) {
    const [op, ...args] = line.split(' ');
    const v = args.map((a) => BigInt(`0x${a}`));
    const c = this.image;
    switch (op) {
      case 'I':
        c.setU32(this.at.PWM_CH2_event, v[0]);
        this.loadStamp(v[1]);
        c.call(this.fn.handle);
        break;
      case 'N': c.call(this.fn.nachtragen); break;
      case 'P': c.call(this.fn.punkt, [v[0], 0, v[1] & 0xffffffffn, v[1] >> 32n]); break; // t in r2:r3
      case 'V': c.setU8(this.at.auto_vorteiler_aktiv, v[0]); break;
      case 'U': c.setU8(this.at.auto_vorteiler_umschaltung, v[0]); break;
      case 'G': {
        const [lo, hi] = c.call(this.fn.bewerte);
        this.ergebnis = (BigInt(hi) << 32n) | BigInt(lo);
        break;
      }
      case 'L': {
        const r = this.at.F1_reg;
        [0, 8, 16, 24, 32, 40, 48, 56, 64].forEach((off, i) => c.setU64(r + off, v[i]));
        break;
      }
      default: throw new Error(`unknown step ${line}`);
    }
  }

  record(at) {
    const c = this.image;
    const u128 = (a) => (c.u64(a) << 64n) | c.u64(a + 8);
    return [c.u64(at), c.u64(at + 8), c.u64(at + 16), c.u64(at + 24), c.u64(at + 32), u128(at + 40), u128(at + 56)];
  }

  state() {
    const c = this.image;
    const a = this.at;
    const pin = BigInt((this.board.mcu.readUint32(SIO_GPIO_OUT) >>> PIN_PRESCALER) & 1);
    return [...this.record(a.F1_reg), c.u32(a.F1_start_ereignis), c.u64(a.F1_start_zeit), c.u64(a.F1_mess_zeit),
      c.u32(a.F1_mess_ereignisse), c.u32(a.F1_neustarts), c.u32(a.F1_mess_dauer), pin, ...this.record(a.Fx_reg),
      this.ergebnis, c.u32(a.reg_ereignisse), c.u64(a.eff_zeit1)];
  }
}

// The host build's states, one array of BigInts per step.
function hostStates(steps) {
  const out = execFileSync(REPLAY, [], { input: `${steps.join('\n')}\n`, encoding: 'utf8', maxBuffer: 1 << 28 });
  const [header, ...lines] = out.trimEnd().split('\n');
  assert.equal(header, `fields ${FIELDS.join(' ')}`, 'regression-replay prints the fields this suite reads');
  assert.equal(lines.length, steps.length, 'one state per step');
  return lines.map((l) => l.split(' ').map((x) => BigInt(`0x${x}`)));
}

const skip = existsSync(REPLAY) ? false
  : `no host build of regression-replay at ${REPLAY} (cmake --build build/host builds it; REGRESSION_REPLAY=path names another)`;

test('the ARM image adds the same points to the same sums as the host build, after every step', { skip }, () => {
  const steps = boardRun();
  const host = hostStates(steps);
  const arm = new ArmAccumulator();
  const field = (i) => FIELDS.indexOf(i);
  const kernel = arm.image.entry('arith128_punkt_m0');
  const portable = arm.image.entry('_ZN12_GLOBAL__N_120F1_produkte_addierenEyy');
  arm.image.count([kernel, portable]);
  for (let s = 0; s < steps.length; s++) {
    arm.step(steps[s]);
    const got = arm.state();
    const want = host[s];
    for (let i = 0; i < FIELDS.length; i++) {
      if (got[i] !== want[i]) {
        assert.fail(`step ${s} (${steps[s]}), first difference in ${FIELDS[i]}: host 0x${want[i].toString(16)}, ` +
          `ARM image 0x${got[i].toString(16)} (point count ${want[field('n')]} on the host)`);
      }
    }
  }
  assert.deepEqual(arm.board.warnings(), [], 'every register the calls touched is modelled');
  // both ways of forming the products ran in the image
  assert.ok(arm.image.hits(kernel) > 10000, `the Thumb kernel took most points (${arm.image.hits(kernel)})`);
  assert.ok(arm.image.hits(portable) > 20, `the portable products took the points past its limits (${arm.image.hits(portable)})`);
  coverage(steps, host);
});

// What the run must contain for the comparison to mean something; read from
// the host's states, so a change of the script that loses a path fails here.
function coverage(steps, host) {
  const f = (name) => FIELDS.indexOf(name);
  const X47 = 1n << 47n;
  const Y32 = 1n << 32n;
  const seen = new Map();
  const note = (what) => seen.set(what, (seen.get(what) ?? 0) + 1);
  for (let s = 1; s < steps.length; s++) {
    const [a, b] = [host[s - 1], host[s]];
    const op = steps[s][0];
    if (b[f('n')] === a[f('n')] + 1n) {
      const [x, y] = [b[f('xi')], b[f('yi')]];
      if (x >= X47 || y >= Y32) note(x >= X47 ? 'portable products (x >= 2^47)' : 'portable products (y >= 2^32)');
      else if (x >= 1n << 32n) note('kernel with x above 32 bits');
      if (b[f('sum_xi2')] < a[f('sum_xi2')] || b[f('sum_xiyi')] < a[f('sum_xiyi')]) note('a sum wrapping past 2^128');
      if (op === 'N') note('a waiting point added in a sub-interval without a result');
      if (op === 'P') note('points through F1_punkt_64');
      if (b[f('vorteiler_pin')] === 1n) note('points with the prescaler');
    }
    if (op === 'I' || op === 'P') {
      if (b[f('start_zeit')] < a[f('start_zeit')]) note('the stamp wrapping');
      if (b[f('start_ereignis')] < a[f('start_ereignis')]) note('the count wrapping');
      if (b[f('mess_ereignisse')] === 0n) note('a point without events');
    }
    if (b[f('vorteiler_pin')] !== a[f('vorteiler_pin')]) {
      note(b[f('neustarts')] > a[f('neustarts')] ? 'a prescaler switch with a restart' : 'a prescaler switch without a restart');
      // the points discarded after it: event-bearing sub-intervals before the sums grow again
      let discarded = 0;
      for (let t = s + 1; t < steps.length && host[t][f('n')] === b[f('n')]; t++) {
        if (steps[t][0] === 'I' && host[t][f('mess_ereignisse')] !== 0n) discarded++;
      }
      if (discarded >= 3) note('three points discarded after a switch');
    }
    if (op === 'G' && a[f('n')] > 1n) note('a gate evaluated');
  }
  const wanted = ['portable products (x >= 2^47)', 'portable products (y >= 2^32)', 'kernel with x above 32 bits',
    'a sum wrapping past 2^128', 'a waiting point added in a sub-interval without a result', 'points through F1_punkt_64',
    'points with the prescaler', 'the stamp wrapping', 'the count wrapping', 'a point without events',
    'a prescaler switch with a restart', 'a prescaler switch without a restart', 'three points discarded after a switch',
    'a gate evaluated'];
  assert.deepEqual(wanted.filter((w) => !seen.has(w)), [], 'the run covers every path');
  assert.ok(host[0][f('neustarts')] === 1n, 'the first point applies the prescaler state and restarts');
}
