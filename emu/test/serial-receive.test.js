// UART1's receive path. On a bare board, the harness's UART against the
// chip: the receive DREQ paces a DMA channel, the line control is taken only
// while the UART is disabled. On the ARM image, commands sent back to back:
// every save holds the main loop for an EEPROM write cycle while the next
// bytes arrive, and the receive ring (a DMA channel on that DREQ) keeps them
// all: every command is applied, read back with queries, and the version
// comes once per burst.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EmulatorError } from '../lib/board.js';
import { ALIAS_CLR, ALIAS_SET, bareBoard, emuRun, firmwareBoard, hostSimFor, idle, imageFeatures, ioCtrl, noWarnings,
  serialLines, waitsFor } from './support.js';

const UART1 = 0x40038000;
const UART = { DR: UART1, IBRD: UART1 + 0x24, FBRD: UART1 + 0x28, LCR_H: UART1 + 0x2c, CR: UART1 + 0x30, DMACR: UART1 + 0x48 };
const DMA = 0x50000000;
const ch = (c) => ({ READ: DMA + 0x40 * c, WRITE: DMA + 0x40 * c + 4, COUNT: DMA + 0x40 * c + 8, CTRL_TRIG: DMA + 0x40 * c + 12 });
const RING = 0x20010000; // 64 bytes, aligned to its size

// UART1 at 256000 baud from clk_peri, 8N1 with FIFOs, on GPIO 4 and 5.
function uartUp(board) {
  const m = board.mcu;
  m.writeUint32(ioCtrl(4), 2);
  m.writeUint32(ioCtrl(5), 2);
  const d = Math.floor(m.clkPeri / 64000);
  m.writeUint32(UART.IBRD, d >> 6);
  m.writeUint32(UART.FBRD, d & 63);
  m.writeUint32(UART.LCR_H, 0x70);
  m.writeUint32(UART.CR + ALIAS_SET, 1);
}

test('UART patch: the receive DREQ lets a paced DMA channel take each byte into a ring', () => {
  const board = bareBoard();
  const m = board.mcu;
  uartUp(board);
  const c = ch(2);
  m.writeUint32(c.READ, UART.DR);
  m.writeUint32(c.WRITE, RING);
  m.writeUint32(c.COUNT, 1000);
  // EN, 32-bit, write increment, ring of 64 bytes on the write side, TREQ 23
  m.writeUint32(c.CTRL_TRIG, 1 | (2 << 2) | (1 << 5) | (6 << 6) | (1 << 10) | (2 << 11) | (23 << 15));
  const forty = Array.from({ length: 40 }, (_, i) => 0x41 + i);
  for (const b of forty.slice(0, 3)) m.uart[1].feedByte(b);
  idle(board, 1e-6);
  assert.equal(m.readUint32(c.COUNT), 1000, 'nothing moves without RXDMAE');
  m.writeUint32(UART.DMACR, 1); // RXDMAE: the three held bytes are taken
  idle(board, 1e-6);
  assert.equal(m.readUint32(c.COUNT), 997);
  for (const b of forty.slice(3)) {
    m.uart[1].feedByte(b);
    idle(board, 1e-6);
  }
  assert.equal(m.readUint32(c.COUNT), 960);
  assert.ok(m.uart[1].rxFIFO.empty);
  const ring = Array.from({ length: 16 }, (_, i) => m.readUint32(RING + 4 * ((40 + i) % 16)) & 0xff);
  assert.deepEqual(ring, forty.slice(24), 'the latest sixteen, wrapped');
  assert.equal(m.readUint32(c.WRITE), RING + 4 * (40 % 16));
  assert.deepEqual(board.warnings(), []);
});

test('UART patch: LCR_H, IBRD and FBRD are taken only while the UART is disabled', () => {
  for (const reg of [UART.LCR_H, UART.IBRD, UART.FBRD]) {
    const board = bareBoard();
    uartUp(board);
    assert.throws(() => board.mcu.writeUint32(reg, 0x30), (e) => e instanceof EmulatorError && /while UARTEN is set/.test(e.message));
    board.mcu.writeUint32(UART.CR + ALIAS_CLR, 1);
    board.mcu.writeUint32(reg, 0x30);
    assert.equal(board.mcu.readUint32(reg), 0x30);
  }
});

const BURST = '.2000A.1200C.9E.1G.5000I.33K.777L.60P.2R.20W.3Y.0Z.0x.V';
const QUERIES = '.A.C.E.G.I.K.L.P.R.W.Y.Z.x';
const READ_BACK = ['A2000', 'C1200', 'E9', 'G1', 'I5000', 'K33', 'L777', 'P60', 'R2', 'W20', 'Y3', 'Z0', 'x0'];
const VERSION = 'Zorv Varnik-TQ-40 V1.2 2023-1-08';
const features = imageFeatures();
const needs = waitsFor(features, 'uart', 'serialCommands', 'eeprom');

const args = (bursts) => ['--seconds', '4', '--at', `2.5:serial:${BURST.repeat(bursts)}`, '--at', `3.5:serial:${QUERIES}`];
// The replies among the lines (the result lines go on beside them).
const replies = (lines) => serialLines(lines).filter((l) => l === VERSION || READ_BACK.includes(l));

function check(board, bursts) {
  const got = replies(board.lines);
  assert.equal(got.filter((l) => l === VERSION).length, bursts, 'the version once per burst');
  assert.deepEqual(got.filter((l) => l !== VERSION), READ_BACK);
  const m = board.eeprom.memory;
  assert.deepEqual([m[32], m[33], m[139], m[142], m[143]], [0xd0, 0x07, 3, 0, 0], 'the last commands saved too');
}

const host = hostSimFor(args(1));
test('serial burst: every command of one burst at 115200 baud is applied, as on the host build',
  { skip: needs }, () => {
    const board = emuRun(args(1));
    check(board, 1);
    if (!host.skip) assert.deepEqual(replies(host.run().split('\n')), replies(board.lines));
  });

test('serial burst: three bursts back to back at 256000 baud, every command applied', { skip: needs }, () => {
  // The defaults as the first start-up stores them, with the rate index 6.
  const first = firmwareBoard();
  first.run(0.3);
  noWarnings(first);
  const contents = Uint8Array.from(first.eeprom.memory);
  assert.equal(contents[15], 0xaa, 'the parameter set is marked valid');
  contents[128] = 6;
  const board = emuRun(args(3), { eepromContents: contents });
  assert.ok(Math.abs(board.uartBaud() - 256000) < 300, `the line at ${board.uartBaud()} baud`);
  check(board, 3);
});
