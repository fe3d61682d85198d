// The settings in the EEPROM with the ARM image: the first start-up writes the
// same 256 bytes as the host build's, a setting sent over the serial line is
// there at the next power-up, and without the EEPROM the defaults stay.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, test } from 'node:test';

import { EMU_DIR } from '../lib/options.js';
import { emuRun, firmwareBoard, hostSimFor, imageFeatures, noWarnings, waitsFor } from './support.js';

const features = imageFeatures();
const dir = mkdtempSync(join(tmpdir(), 'counter-emu-eeprom-'));
after(() => rmSync(dir, { recursive: true, force: true }));
const COUNTER_EMU = resolve(EMU_DIR, 'counter-emu');

// The defaults of the parameter set, as the firmware's globals hold them.
const DEFAULTS = { F1_messzeit: 1000, F1_timeout: 1500, F1_stellen: 12, F1_faktor: 1, F1_upm_divisor: 1 };

const host = hostSimFor(['--seconds', '0.3', '--eeprom', join(dir, 'host.bin')]);
test('EEPROM: the first start-up of the ARM image leaves the same 256 bytes as the host build\'s',
  { skip: waitsFor(features, 'eeprom') || host.skip }, () => {
    const board = emuRun(['--seconds', '0.3', '--trace', 'eeprom']);
    const writes = board.lines.filter((l) => / EEPROM write /.test(l));
    assert.ok(writes.length > 10, `the defaults written: ${writes.length} page writes`);
    assert.match(writes.at(-1), / EEPROM write 15 AA$/, 'the marker last');
    host.run();
    const hostBytes = new Uint8Array(readFileSync(join(dir, 'host.bin')));
    assert.deepEqual(board.eeprom.memory, hostBytes);
    assert.equal(hostBytes[15], 0xaa);

    // A second power-up with those bytes reads them and writes nothing.
    const again = firmwareBoard({ eepromContents: board.eeprom.memory, traceEeprom: true });
    again.run(0.3);
    noWarnings(again);
    assert.deepEqual(again.lines.filter((l) => / EEPROM write /.test(l)), []);
    assert.ok(again.lines.some((l) => / EEPROM read 15 AA$/.test(l)));
  });

test('EEPROM: a setting sent over the serial line is in force after the next power-up',
  { skip: waitsFor(features, 'eeprom', 'serialCommands', 'uart') }, () => {
    // The interpreter runs in the main loop, after the start screen: the
    // command waits in the receive FIFO until then.
    const file = join(dir, 'setting.bin');
    const out = execFileSync(COUNTER_EMU, ['--seconds', '2.4', '--eeprom', file, '--at', '0.5:serial:.2000A',
      '--trace', 'eeprom'], { encoding: 'utf8' });
    assert.match(out, /T=\S+ EEPROM write 32 D0 07 00 00\n/);
    const bytes = new Uint8Array(readFileSync(file));
    assert.deepEqual([...bytes.subarray(32, 36)], [0xd0, 0x07, 0x00, 0x00]);

    const board = firmwareBoard({ eepromContents: bytes });
    board.run(0.3);
    noWarnings(board);
    assert.equal(board.readWord('F1_messzeit'), 2000);
    assert.equal(board.readWord('F1_timeout'), DEFAULTS.F1_timeout);
  });

test('EEPROM: the image without an EEPROM starts with the defaults and shows its start screen',
  { skip: waitsFor(features, 'eeprom', 'lcd') }, () => {
    // Every access gives up after its 500 polls: the start-up takes some 2 s longer.
    const board = emuRun(['--no-eeprom', '--seconds', '2.6']);
    for (const [name, value] of Object.entries(DEFAULTS)) assert.equal(board.readWord(name), value, name);
    assert.equal(board.eeprom, null);
    const screen = board.screen();
    assert.notDeepEqual(screen, ['                ', '                '], 'the start screen is up');
    const hostRun = hostSimFor(['--no-eeprom', '--seconds', '1.6']);
    if (!hostRun.skip) {
      const lines = hostRun.run().split('\n');
      assert.deepEqual([1, 2].map((n) => lines.find((l) => l.startsWith(`LCD${n} `))), [`LCD1 |${screen[0]}|`, `LCD2 |${screen[1]}|`]);
    }
  });

test('EEPROM: a power cut after the third write cycle of the first start-up leaves three pages and no marker',
  { skip: waitsFor(features, 'eeprom') }, () => {
    const file = join(dir, 'cut.bin');
    const out = execFileSync(COUNTER_EMU, ['--seconds', '1', '--eeprom', file, '--power-cut-after-writes', '3',
      '--trace', 'eeprom'], { encoding: 'utf8' });
    const writes = out.split('\n').filter((l) => / EEPROM write \d/.test(l));
    assert.equal(writes.length, 3, out);
    assert.match(out, /\nT=\S+ POWER-CUT after 3 EEPROM write cycles\n/);
    assert.match(out, /\nT=0\.0\d+ END\n$/, 'the run ends at the cut');
    const bytes = new Uint8Array(readFileSync(file));
    assert.equal(bytes[15], 0xff, 'the marker comes last');
    for (const line of writes) {
      const [, address, hex] = / EEPROM write (\d+) (.*)$/.exec(line);
      const written = hex.split(' ').map((h) => parseInt(h, 16));
      assert.deepEqual([...bytes.subarray(Number(address), Number(address) + written.length)], written, line);
    }
  });
