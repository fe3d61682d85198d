// The image as the chip starts it: boot block, vector table, start-up code,
// clocks, and the 1 ms tick, on a chip model nobody here wrote.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { EmulatorError } from '../lib/board.js';
import { loadImageFile } from '../lib/image.js';
import { firmwareBoard, requireImage, UF2 } from './support.js';

const VTOR = 0xe000ed08;

test('ELF and UF2 put the same bytes into flash', () => {
  const flat = (img) => {
    const end = Math.max(...img.chunks.map(({ address, bytes }) => address - 0x10000000 + bytes.length));
    const bytes = new Uint8Array(end).fill(0xff);
    for (const { address, bytes: b } of img.chunks) bytes.set(b, address - 0x10000000);
    return { bytes, end };
  };
  const elf = flat(loadImageFile(requireImage()));
  const uf2 = flat(loadImageFile(UF2));
  assert.ok(uf2.end >= elf.end && uf2.end - elf.end < 256, 'UF2 pads the last block only');
  assert.deepEqual(uf2.bytes.subarray(0, elf.end), elf.bytes.subarray(0, elf.end));
});

test('a boot block whose CRC does not match is refused, as by the boot ROM', () => {
  const bad = Buffer.from(readFileSync(UF2));
  bad[32 + 20] ^= 0x01; // a byte inside the boot block
  const path = join(mkdtempSync(join(tmpdir(), 'emu-')), 'bad.uf2');
  writeFileSync(path, bad);
  assert.throws(() => firmwareBoard({ uf2: path }), (e) => e instanceof EmulatorError && /boot block CRC32/.test(e.message));
});

for (const [name, options, clock] of [
  ['without the jumper', {}, 132600000],
  ['with the turbo jumper', { turbo: true }, 265200000],
]) {
  test(`boots from the boot ROM's step into the image, ${name}: clocks, vector table, 1 ms tick`, () => {
    const board = firmwareBoard(options);
    board.run(0.3);
    const ticksBefore = board.exceptions.get(16) ?? 0;
    const timeBefore = board.mcu.readUint32(0x4005400c);
    board.run(0.5);
    const m = board.mcu;
    // the boot block enters through the flash table; the start-up code then
    // points VTOR at the copy in SRAM, word for word the same table
    const ramTable = board.symbol('ram_vector_table').value;
    assert.equal(m.readUint32(VTOR), ramTable, 'VTOR at the SRAM vector table');
    assert.ok(ramTable >= 0x20000000 && ramTable % 256 === 0, `SRAM table at 0x${ramTable.toString(16)}, 256-byte aligned`);
    for (let n = 0; n < 48; n++) {
      assert.equal(m.readUint32(ramTable + 4 * n), m.readUint32(0x10000100 + 4 * n), `vector word ${n}`);
    }
    // the flash interface as the boot block leaves it: SCK = clk_sys / 6,
    // sampling one clk_sys cycle late, SCLK pad 8 mA fast slew, data pads
    // without Schmitt trigger
    assert.equal(m.readUint32(0x18000014), 6, 'SSI BAUDR');
    assert.equal(m.readUint32(0x180000f0), 1, 'SSI RX_SAMPLE_DLY');
    assert.equal(m.readUint32(0x40020004), 0x61, 'QSPI SCLK pad');
    for (let sd = 0; sd < 4; sd++) {
      assert.equal(m.readUint32(0x40020008 + 4 * sd) & 0x2, 0, `QSPI SD${sd} pad: no Schmitt trigger`);
    }
    assert.equal(m.clkSys, clock, 'clk_sys as programmed');
    assert.equal(board.readWord('SystemCoreClock'), clock);
    // In the image: its code in flash, or a function it copied to SRAM (the
    // sub-interval path), wherever the run's end finds the core.
    const pc = m.core.PC >>> 0;
    const inFlash = pc >= 0x10000100 && pc < 0x10200000;
    const inSramCode = pc >= 0x20000000 && pc < 0x20042000 && board.where(pc).includes('(');
    assert.ok(inFlash || inSramCode, `running the image (${board.where(pc)})`);
    // TIMER_IRQ_0 through its vector: one tick per ms, the TIMER counting microseconds
    const ticks = (board.exceptions.get(16) ?? 0) - ticksBefore;
    assert.ok(ticksBefore > 0, 'the tick runs by 0.3 s');
    assert.ok(ticks >= 198 && ticks <= 200, `${ticks} timer ticks in 0.2 s`);
    assert.equal(board.mcu.readUint32(0x4005400c) - timeBefore, 200000);
    const unexpected = [...board.exceptions.keys()].filter((n) => n !== 16 && n !== 20);
    assert.deepEqual(unexpected, []);
    assert.deepEqual(board.warnings(), [], 'no access to a register the emulator does not know');
  });
}
