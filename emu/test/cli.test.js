// counter-emu as a program: its options, its output and its exit codes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { EMU_DIR } from '../lib/options.js';
import { requireImage } from './support.js';

const run = (...args) => spawnSync(process.execPath, [resolve(EMU_DIR, 'counter-emu'), ...args], { encoding: 'utf8' });

test('--help lists the options and exits 0', () => {
  const r = run('--help');
  assert.equal(r.status, 0);
  for (const option of ['--elf', '--uf2', '--signal', '--jitter-ps', '--ext-ref', '--seconds', '--turbo', '--at', '--trace', '--isr-cycles', '--eeprom', '--no-eeprom', '--eeprom-timing', '--power-cut-after-writes']) {
    assert.ok(r.stdout.includes(option), option);
  }
});

test('a bad command line exits 1 with the reason', () => {
  for (const args of [['--bogus'], ['--seconds'], ['--signal', 'fast'], ['--at', '1:keys:A'], ['--lcd-cols', '18']]) {
    const r = run(...args);
    assert.equal(r.status, 1, args.join(' '));
    assert.match(r.stderr, /^counter-emu: /, args.join(' '));
  }
});

test('a missing image stops with ERROR and exit 2', () => {
  const r = run('--elf', '/nonexistent/firmware.elf');
  assert.equal(r.status, 2);
  assert.match(r.stdout, /^ERROR cannot read the firmware image \/nonexistent\/firmware.elf/);
});

test('a run ends with the summary lines of counter-sim and the interrupt figures', () => {
  const r = run('--elf', requireImage(), '--seconds', '0.3', '--signal', '100e3', '--isr-cycles');
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const lines = r.stdout.trim().split('\n');
  assert.match(lines.find((l) => l.startsWith('clk_sys_hz=')) ?? '', /^clk_sys_hz=132600000$/);
  assert.ok(lines.some((l) => /^LCD1 \|.{16}\|$/.test(l)) && lines.some((l) => /^LCD2 \|.{16}\|$/.test(l)));
  assert.ok(lines.some((l) => /^uart1_baud=\d+\.\d$/.test(l)));
  assert.ok(lines.some((l) => /^ISR PWM_IRQ_WRAP_IRQHandler points=\d+ min=\d+ median=\d+(\.\d+)? max=\d+ cycles$/.test(l)));
  assert.ok(lines.some((l) => /^ISR sub-interval=2600 cycles worst\/sub-interval=0\.\d{3}$/.test(l)));
  assert.ok(lines.some((l) => /^SPEED \d+\.\d{3} simulated s per wall-clock s$/.test(l)));
  assert.equal(lines[lines.length - 1], 'T=0.300000 END');
  assert.equal(r.stderr, '', 'no emulator warnings');
});

test('the EEPROM file: created erased, refused when it is not 256 bytes; --no-eeprom excludes it', () => {
  const dir = mkdtempSync(join(tmpdir(), 'counter-emu-cli-'));
  try {
    const fresh = join(dir, 'fresh.bin');
    const r = run('--elf', requireImage(), '--seconds', '0.001', '--eeprom', fresh);
    assert.equal(r.status, 0, r.stdout + r.stderr);
    assert.ok(existsSync(fresh));
    assert.equal(readFileSync(fresh).length, 256);
    const short = join(dir, 'short.bin');
    writeFileSync(short, Buffer.alloc(10, 0xff));
    for (const [args, says] of [
      [['--eeprom', short], /holds 10 bytes/],
      [['--no-eeprom', '--eeprom', fresh], /--no-eeprom leaves no memory/],
      [['--power-cut-after-writes', '0'], /--power-cut-after-writes needs/],
      [['--eeprom-timing', '1M'], /--eeprom-timing takes 100k or 400k/],
      [['--trace', 'i2c'], /--trace takes lcd, keys or eeprom/],
    ]) {
      const bad = run('--elf', requireImage(), '--seconds', '0.001', ...args);
      assert.equal(bad.status, 1, args.join(' '));
      assert.match(bad.stderr, says, args.join(' '));
    }
    assert.equal(readFileSync(short).length, 10, 'left as it was');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
