// The emulator's gaps as the harness fills them: each test drives the chip's
// registers from outside on a board without an image and checks what the
// real chip would do.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ALIAS_CLR, ALIAS_SET, bareBoard, gpioIn, idle, ioCtrl, pad, PWM, SIO, sio } from './support.js';

test('pads start as on the chip: inputs enabled, pull-down; pulls decide undriven lines', () => {
  const board = bareBoard();
  const m = board.mcu;
  assert.equal(m.readUint32(pad(2)), 0x56);
  assert.equal(gpioIn(board, 2), false, 'pull-down');
  m.writeUint32(pad(2) + ALIAS_SET, 1 << 3); // PUE
  m.writeUint32(pad(2) + ALIAS_CLR, 1 << 2); // PDE off
  assert.equal(gpioIn(board, 2), true, 'pull-up');
  m.writeUint32(pad(2) + ALIAS_CLR, 1 << 6); // IE off
  assert.equal(gpioIn(board, 2), false, 'input buffer off reads 0');
});

test('a driven output reads back on GPIO_IN; a device beats the pull', () => {
  const board = bareBoard();
  sio(board, 15, true);
  assert.equal(gpioIn(board, 15), true);
  sio(board, 15, false);
  assert.equal(gpioIn(board, 15), false);
  board.pins.drive(22, true);
  assert.equal(gpioIn(board, 22), true);
  board.pins.release(22);
  assert.equal(gpioIn(board, 22), false);
});

test('the turbo jumper carries a driven level to the other pin, both directions', () => {
  const board = bareBoard({ turbo: true });
  const m = board.mcu;
  for (const n of [1, 2]) {
    m.writeUint32(pad(n) + ALIAS_SET, 1 << 3);
    m.writeUint32(pad(n) + ALIAS_CLR, 1 << 2);
    m.writeUint32(ioCtrl(n), 5);
  }
  assert.equal(gpioIn(board, 2), true, 'both pulled up');
  sio(board, 1, false);
  assert.equal(gpioIn(board, 2), false, 'GPIO 2 follows GPIO 1');
  m.writeUint32(SIO.OE_CLR, 1 << 1);
  sio(board, 2, false);
  assert.equal(gpioIn(board, 1), false, 'GPIO 1 follows GPIO 2');
  const open = bareBoard();
  for (const n of [1, 2]) {
    open.mcu.writeUint32(pad(n) + ALIAS_SET, 1 << 3);
    open.mcu.writeUint32(pad(n) + ALIAS_CLR, 1 << 2);
  }
  sio(open, 1, false);
  assert.equal(gpioIn(open, 2), true, 'without the jumper GPIO 2 stays pulled up');
});

// Slice 2 counts rising edges of GPIO 21 in divider mode 2; the stock
// handler never counts, and a wrap in that mode raises no flag.
test('edge counting on slice 2: counts rising edges and sets the wrap flag at TOP', () => {
  const board = bareBoard({ signal: 0 });
  const m = board.mcu;
  m.writeUint32(ioCtrl(21), 4); // FUNCSEL PWM
  m.writeUint32(PWM.top(2), 9);
  m.writeUint32(PWM.csr(2), 0x21); // EN, DIVMODE 2
  for (let i = 0; i < 25; i++) {
    board.pins.drive(21, true);
    board.pins.drive(21, false);
  }
  assert.equal(m.readUint32(PWM.ctr(2)), 25 % 10);
  assert.ok(m.readUint32(PWM.INTR) & (1 << 2), 'wrap flag of slice 2');
  m.writeUint32(PWM.csr(2), 0x20); // stopped: no count
  board.pins.drive(21, true);
  board.pins.drive(21, false);
  assert.equal(m.readUint32(PWM.ctr(2)), 5);
});

test('the computed edge counter agrees with one call per edge', () => {
  const counts = {};
  for (const edgeMode of ['per-edge', 'computed']) {
    const board = bareBoard({ signal: 200e3, edgeMode });
    const m = board.mcu;
    m.writeUint32(ioCtrl(21), 4);
    m.writeUint32(PWM.csr(2), 0x21);
    const samples = [];
    for (const t of [0.0001234, 0.0005, 0.00277, 0.0031]) {
      idle(board, t - m.clock.nanos / 1e9);
      samples.push(m.readUint32(PWM.ctr(2)));
    }
    // from the first sample on: switching GPIO 21 to the PWM function while the
    // slice still drives B (free-running mode) may add one edge per edge
    counts[edgeMode] = samples.map((c) => c - samples[0]);
  }
  assert.deepEqual(counts.computed, counts['per-edge']);
  assert.equal(counts.computed[3], Math.floor(0.0031 * 200e3) - Math.floor(0.0001234 * 200e3));
});

test('the computed counter wraps at TOP with its flag, across a prescaler switch', () => {
  const board = bareBoard({ signal: 10e6 });
  assert.equal(board.perEdge, false);
  const m = board.mcu;
  m.writeUint32(ioCtrl(21), 4);
  m.writeUint32(PWM.csr(2), 0x21);
  idle(board, 0.006); // 60000 edges: no wrap yet
  assert.equal(m.readUint32(PWM.INTR) & 4, 0);
  const before = m.readUint32(PWM.ctr(2));
  sio(board, 16, true); // prescaler in: a quarter of the edges
  idle(board, 0.004);
  const after = m.readUint32(PWM.ctr(2));
  assert.ok(Math.abs(((after - before) & 0xffff) - 10000) <= 1, `counted ${(after - before) & 0xffff}`);
  assert.ok(m.readUint32(PWM.INTR) & 4, 'wrapped past 65535');
});

test('TIMER: loaded through TIMELW/TIMEHW, ticks from the watchdog tick, alarm at its count', () => {
  const board = bareBoard();
  const m = board.mcu;
  const T = 0x40054000;
  idle(board, 0.001);
  m.writeUint32(0x4005802c, 12 | (1 << 9)); // TICK: 12 clk_ref cycles, enabled (clk_ref 12 MHz after a write below)
  m.writeUint32(0x40008030, 2); // CLK_REF_CTRL: crystal
  m.writeUint32(0x4005802c, 12 | (1 << 9));
  m.writeUint32(T + 0x04, 0); // TIMELW
  m.writeUint32(T + 0x00, 0); // TIMEHW
  assert.equal(m.readUint32(T + 0x0c), 0);
  m.writeUint32(T + 0x10, 500); // ALARM0
  m.writeUint32(T + 0x38, 1); // INTE
  idle(board, 0.000499);
  assert.equal(m.readUint32(T + 0x34) & 1, 0, 'not yet');
  idle(board, 0.000002);
  assert.equal(m.readUint32(T + 0x34) & 1, 1, 'alarm 0 at 500 us');
  assert.equal(m.readUint32(T + 0x0c), 501);
  m.writeUint32(0x4005802c, 12); // tick generator off: the time stands
  idle(board, 0.001);
  assert.equal(m.readUint32(T + 0x0c), 501);
});

// The PIO program that copies the edge count at each strobe on GPIO 17.
const STROBE_PROGRAM = [0x00c2, 0x0000, 0x00c2, 0x8000, 0xc000];

function loadPio(board, program) {
  const m = board.mcu;
  const P = 0x50200000;
  program.forEach((w, i) => m.writeUint32(P + 0x48 + 4 * i, w));
  m.writeUint32(ioCtrl(17), 0x10005); // SIO, input inverted
  m.writeUint32(P + 0xcc, 0x11003000); // EXECCTRL: jmp pin 17, wrap 3..0
  m.writeUint32(P + 0xd8, 0x0000); // INSTR: jmp 0
  m.writeUint32(P + 0xc8, 0x10000); // CLKDIV 1
  m.writeUint32(P + 0x000 + ALIAS_SET, 1); // CTRL: SM0 enable
  return { fstat: () => m.readUint32(P + 0x004), rx: () => m.readUint32(P + 0x020) };
}

test('PIO: the strobe program pushes one word per rising edge, in lock-step, parked in between', () => {
  const board = bareBoard({ signal: 0 });
  const pio = loadPio(board, STROBE_PROGRAM);
  const RXEMPTY0 = 1 << 8;
  idle(board, 0.001);
  assert.ok(pio.fstat() & RXEMPTY0);
  assert.equal(board.pio.active, false, 'waiting for the strobe it is parked');
  for (let i = 0; i < 3; i++) {
    board.pins.drive(17, true);
    idle(board, 100e-9);
    board.pins.drive(17, false);
    idle(board, 1e-6);
  }
  let words = 0;
  while (!(pio.fstat() & RXEMPTY0)) { pio.rx(); words++; }
  assert.equal(words, 3);
  // a strobe shorter than the loop's two cycles is still caught at once
  board.pins.drive(17, true);
  idle(board, 16e-9);
  board.pins.drive(17, false);
  idle(board, 1e-6);
  assert.equal(pio.fstat() & RXEMPTY0, 0);
});

// The core advances time by a whole instruction (up to a dozen cycles for
// PUSH, POP, LDM, STM); a strobe that rises and falls within one of them must
// still be seen for the cycles it lasted.
test('PIO: a strobe shorter than the core instruction during which it came is caught', () => {
  const board = bareBoard({ signal: 0 });
  const pio = loadPio(board, STROBE_PROGRAM);
  idle(board, 1e-6);
  const clock = board.mcu.clock;
  const cycle = 1e9 / board.mcu.clkSys;
  clock.createAlarm(() => board.pins.drive(17, true)).schedule(2.5 * cycle);
  clock.createAlarm(() => board.pins.drive(17, false)).schedule(5.5 * cycle);
  clock.tick(12 * cycle); // one long instruction
  board.pio.sync();
  assert.equal(pio.fstat() & (1 << 8), 0, 'pushed');
});

test('PIO: a wrong program word shows (no push without the PUSH)', () => {
  const board = bareBoard({ signal: 0 });
  const pio = loadPio(board, [0x00c2, 0x0000, 0x00c2, 0x0000, 0xc000]);
  board.pins.drive(17, true);
  idle(board, 100e-9);
  board.pins.drive(17, false);
  idle(board, 1e-6);
  assert.ok(pio.fstat() & (1 << 8), 'nothing pushed');
});

test('UART1: 32-byte transmit FIFO, TXFF, one byte per frame at the programmed rate', () => {
  const board = bareBoard();
  const m = board.mcu;
  const U = 0x40038000;
  const got = [];
  m.uart[1].onByte = (b) => got.push([b, m.clock.nanos]);
  // clk_peri at 125 MHz (the emulator's start value): 115200 baud
  m.writeUint32(U + 0x24, 67); // IBRD
  m.writeUint32(U + 0x28, 52); // FBRD
  m.writeUint32(U + 0x2c, 0x70); // LCR_H: 8N1, FIFOs
  m.writeUint32(U + 0x30, 0x301); // CR: UARTEN, TXE, RXE
  for (let i = 0; i < 33; i++) m.writeUint32(U, 0x41 + (i % 26));
  assert.ok(m.readUint32(U + 0x18) & (1 << 5), 'TXFF with 32 bytes waiting');
  idle(board, 0.004);
  assert.equal(got.length, 32, 'the 33rd byte was written into a full FIFO and lost');
  const frame = (got[5][1] - got[4][1]) / 1e3;
  const expected = (10 * 16 * (67 + 52 / 64) * 1e6) / m.clkPeri;
  assert.ok(Math.abs(frame - expected) < 0.01, `frame ${frame} us, expected ${expected}`);
  assert.ok(m.readUint32(U + 0x18) & (1 << 7), 'TXFE once drained');
});

// Slices without an interrupt are computed when looked at (no alarm per
// wrap); what the firmware sees must not change.
test('PWM as the delay timer: wrap flag after TOP + 1 cycles, TOP taking effect at a wrap', () => {
  const board = bareBoard();
  const m = board.mcu;
  const cycle = 1e9 / m.clkSys;
  const waitWrap = () => {
    m.writeUint32(PWM.INTR, 2);
    const start = m.clock.nanos;
    while (!(m.readUint32(PWM.INTR) & 2)) idle(board, cycle / 1e9);
    return Math.round((m.clock.nanos - start) / cycle);
  };
  m.writeUint32(PWM.top(1), 70);
  m.writeUint32(PWM.csr(1), 1);
  const first = waitWrap();
  m.writeUint32(PWM.top(1), 132);
  const second = waitWrap(); // the period under way keeps TOP 70
  const third = waitWrap();
  assert.ok(Math.abs(first - 71) <= 1, `first ${first}`);
  assert.ok(Math.abs(second - 71) <= 1, `second ${second}`);
  assert.ok(Math.abs(third - 133) <= 1, `third ${third}`);
});

test('PWM output on a pin: GPIO_IN shows the duty of CC against TOP', () => {
  const board = bareBoard();
  const m = board.mcu;
  m.writeUint32(ioCtrl(0), 4); // FUNCSEL PWM
  m.writeUint32(PWM.top(0), 49);
  m.writeUint32(0x4005000c, 20); // CH0_CC: A = 20
  m.writeUint32(PWM.csr(0) + ALIAS_SET, 1);
  let high = 0;
  const n = 5000;
  for (let i = 0; i < n; i++) {
    idle(board, 0.37e-6);
    if (gpioIn(board, 0)) high++;
  }
  assert.ok(Math.abs(high / n - 0.4) < 0.02, `duty ${high / n}`);
});

test('UART1 receive: the terminal\'s bytes arrive one per frame, C escapes decoded', () => {
  const board = bareBoard();
  const m = board.mcu;
  const U = 0x40038000;
  m.writeUint32(U + 0x24, 67);
  m.writeUint32(U + 0x28, 52);
  m.writeUint32(U + 0x2c, 0x70);
  m.writeUint32(U + 0x30, 0x301);
  const frame = (10 * 16 * (67 + 52 / 64)) / m.clkPeri;
  const RXFE = 1 << 4;
  board.serial.send('A\\x42\\r');
  idle(board, frame * 0.9);
  assert.ok(m.readUint32(U + 0x18) & RXFE, 'nothing before the first frame has passed');
  idle(board, frame * 1.2);
  assert.equal(m.readUint32(U + 0x18) & RXFE, 0);
  const got = [];
  while (!(m.readUint32(U + 0x18) & RXFE)) got.push(m.readUint32(U) & 0xff);
  assert.deepEqual(got, [0x41, 0x42], 'two frames, two bytes');
  idle(board, frame);
  assert.equal(m.readUint32(U) & 0xff, 13);
});
