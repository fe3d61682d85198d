// SPI1 as the harness patches it (lib/patches.js): a received frame enters
// the receive FIFO one clk_sys cycle short of a frame after its end, while
// BSY falls at the end, as in the host model. A reader that takes BSY = 0
// for "all answers are in" finds the last one missing.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { bareBoard, idle, SIO, sio } from './support.js';

const SPI1 = 0x40040000;
const SSPDR = SPI1 + 0x08;
const SSPSR = SPI1 + 0x0c;
const RNE = 1 << 2;
const BSY = 1 << 4;
const SCK_HZ = 125e6 / 4; // a bare board runs clk_peri at rp2040js's 125 MHz

test('the last frame of a transfer enters the receive FIFO after BSY falls', () => {
  const board = bareBoard({ signal: 1e6 });
  const m = board.mcu;
  m.writeUint32(SPI1 + 0x00, 0x87); // SSPCR0: 8-bit frames, SPH
  m.writeUint32(SPI1 + 0x10, 4); // SSPCPSR
  m.writeUint32(SPI1 + 0x04, 2); // SSPCR1: SSE
  sio(board, 13, true);
  assert.equal(m.clkPeri, 125e6);
  m.writeUint32(SIO.OUT_CLR, 1 << 13); // the TDC selected: it answers every frame
  const start = m.clock.nanos;
  for (const b of [0x68, 0, 0, 0, 0, 0, 0]) m.writeUint32(SSPDR, b);
  while (m.readUint32(SSPSR) & BSY) idle(board, 2e-9);
  const idleAt = m.clock.nanos;
  const frame = 8e9 / SCK_HZ;
  assert.ok(idleAt - start >= 7 * frame - 1e-6 && idleAt - start < 7 * frame + 3, `idle after ${idleAt - start} ns`);
  assert.equal(m.spi[1].rxFIFO.itemCount, 6, 'six answers in at BSY = 0');
  while (!(m.readUint32(SSPSR) & RNE) || m.spi[1].rxFIFO.itemCount < 7) idle(board, 2e-9);
  const enteredAfter = m.clock.nanos - idleAt;
  const cycle = 1e9 / m.clkSys;
  assert.ok(enteredAfter >= frame - cycle - 2.5 && enteredAfter <= frame - cycle + 2.5,
    `the seventh ${enteredAfter.toFixed(1)} ns after BSY fell (a frame less one cycle: ${(frame - cycle).toFixed(1)} ns)`);
  m.writeUint32(SIO.OUT_SET, 1 << 13);
});
