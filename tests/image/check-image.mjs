#!/usr/bin/env node
// Checks a built RP2040 image before anyone flashes it:
//   node check-image.mjs [BUILD_DIR]      (default build/rp2040)
// reads BUILD_DIR/firmware.uf2 and BUILD_DIR/firmware.elf and verifies
//   - every UF2 block: magics, flags (family ID present), RP2040 family ID,
//     256-byte payload, block number and count, addresses contiguous from
//     0x10000000 and inside the 2 MiB flash;
//   - the boot block (first 256 bytes of flash): CRC-32/MPEG-2 of bytes 0..251
//     equals the little-endian word at 252;
//   - the vector table at 0x10000100 in the ELF: initial SP at the top of SRAM,
//     every handler a Thumb address in flash or SRAM, IRQ 0 (word 16) =
//     TIMER_IRQ_0_IRQHandler and IRQ 4 (word 20) = PWM_IRQ_WRAP_IRQHandler;
//   - the ELF entry point and the reset vector are Reset_Handler, whose first
//     instruction masks interrupts (CPSID i): a debugger may enter the image
//     there with the interrupts of the image before still enabled;
//   - the UF2 holds exactly what the ELF's loadable segments put into flash.
// Exits 0 and prints a summary, or exits 1 with the first failure on stderr.
// Written apart from the C++ tools on purpose, so it does not share their bugs.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const FLASH_BASE = 0x10000000;
const FLASH_SIZE = 2 * 1024 * 1024;
const SRAM_BASE = 0x20000000;
const SRAM_END = 0x20042000;
const VECTOR_TABLE = 0x10000100;
const VECTOR_WORDS = 48;

const CPSID_I = 0xb672;

const UF2_MAGIC_START0 = 0x0a324655;
const UF2_MAGIC_START1 = 0x9e5d5157;
const UF2_MAGIC_END = 0x0ab16f30;
const UF2_FLAGS = 0x00002000; // family ID present, nothing else
const UF2_FAMILY_RP2040 = 0xe48bff56;
const UF2_BLOCK = 512;
const UF2_PAYLOAD = 256;

const HANDLERS = [
  { word: 16, irq: 0, name: 'TIMER_IRQ_0_IRQHandler' },
  { word: 20, irq: 4, name: 'PWM_IRQ_WRAP_IRQHandler' },
];
// ARMv6-M exception numbers that have no exception behind them.
const RESERVED_WORDS = new Set([4, 5, 6, 7, 8, 9, 10, 12, 13]);

class CheckFailure extends Error {}
const fail = (message) => {
  throw new CheckFailure(message);
};
const hex = (v) => '0x' + (v >>> 0).toString(16).padStart(8, '0');

export function crc32Mpeg2(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte << 24;
    for (let bit = 0; bit < 8; bit++) {
      crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
    }
  }
  return crc >>> 0;
}

function readFile(file, what) {
  try {
    return readFileSync(file);
  } catch (e) {
    fail(`cannot read ${what} ${file}: ${e.code ?? e.message}`);
  }
}

// Returns the flash contents the UF2 file writes, from FLASH_BASE on.
function checkUf2(buf) {
  if (buf.length === 0 || buf.length % UF2_BLOCK !== 0) {
    fail(`firmware.uf2 is ${buf.length} bytes, not a whole number of ${UF2_BLOCK}-byte blocks`);
  }
  const count = buf.length / UF2_BLOCK;
  const flash = Buffer.alloc(count * UF2_PAYLOAD);
  for (let n = 0; n < count; n++) {
    const at = n * UF2_BLOCK;
    const word = (offset) => buf.readUInt32LE(at + offset);
    const where = `UF2 block ${n}`;
    if (word(0) !== UF2_MAGIC_START0 || word(4) !== UF2_MAGIC_START1) {
      fail(`${where}: bad start magic ${hex(word(0))} ${hex(word(4))}`);
    }
    if (word(508) !== UF2_MAGIC_END) fail(`${where}: bad end magic ${hex(word(508))}`);
    if (word(8) !== UF2_FLAGS) {
      fail(`${where}: flags ${hex(word(8))}, expected ${hex(UF2_FLAGS)} (family ID present)`);
    }
    if (word(28) !== UF2_FAMILY_RP2040) {
      fail(`${where}: family ID ${hex(word(28))}, expected ${hex(UF2_FAMILY_RP2040)} (RP2040)`);
    }
    if (word(16) !== UF2_PAYLOAD) fail(`${where}: payload size ${word(16)}, expected ${UF2_PAYLOAD}`);
    if (word(20) !== n) fail(`${where}: block number ${word(20)}, expected ${n}`);
    if (word(24) !== count) fail(`${where}: block count ${word(24)}, but the file holds ${count} blocks`);
    const expected = FLASH_BASE + n * UF2_PAYLOAD;
    if (word(12) !== expected) {
      fail(`${where}: target address ${hex(word(12))}, expected ${hex(expected)} (contiguous from ${hex(FLASH_BASE)})`);
    }
    buf.copy(flash, n * UF2_PAYLOAD, at + 32, at + 32 + UF2_PAYLOAD);
  }
  if (flash.length > FLASH_SIZE) fail(`firmware.uf2 writes ${flash.length} bytes, more than the 2 MiB flash`);
  return flash;
}

function checkBootBlock(flash) {
  if (flash.length < 256) fail(`the image is ${flash.length} bytes, shorter than the 256-byte boot block`);
  const computed = crc32Mpeg2(flash.subarray(0, 252));
  const stored = flash.readUInt32LE(252);
  if (computed !== stored) {
    fail(`boot block CRC: stored ${hex(stored)} at 0x1000000fc, computed ${hex(computed)} over bytes 0..251`);
  }
  return stored;
}

function parseElf(buf) {
  if (buf.length < 52 || buf.readUInt32BE(0) !== 0x7f454c46) fail('firmware.elf is not an ELF file');
  if (buf[4] !== 1 || buf[5] !== 1) fail('firmware.elf is not a 32-bit little-endian ELF');
  if (buf.readUInt16LE(18) !== 40) fail(`firmware.elf is for machine ${buf.readUInt16LE(18)}, not ARM (40)`);
  const entry = buf.readUInt32LE(24);
  const phoff = buf.readUInt32LE(28);
  const shoff = buf.readUInt32LE(32);
  const phentsize = buf.readUInt16LE(42);
  const phnum = buf.readUInt16LE(44);
  const shentsize = buf.readUInt16LE(46);
  const shnum = buf.readUInt16LE(48);
  const shstrndx = buf.readUInt16LE(50);
  const inFile = (offset, size, what) => {
    if (offset + size > buf.length) fail(`firmware.elf is truncated (${what})`);
  };
  inFile(phoff, phnum * phentsize, 'program headers');
  inFile(shoff, shnum * shentsize, 'section headers');

  const segments = [];
  for (let i = 0; i < phnum; i++) {
    const at = phoff + i * phentsize;
    segments.push({
      type: buf.readUInt32LE(at),
      offset: buf.readUInt32LE(at + 4),
      vaddr: buf.readUInt32LE(at + 8),
      paddr: buf.readUInt32LE(at + 12),
      filesz: buf.readUInt32LE(at + 16),
    });
  }
  const sections = [];
  for (let i = 0; i < shnum; i++) {
    const at = shoff + i * shentsize;
    sections.push({
      nameOffset: buf.readUInt32LE(at),
      type: buf.readUInt32LE(at + 4),
      flags: buf.readUInt32LE(at + 8),
      addr: buf.readUInt32LE(at + 12),
      offset: buf.readUInt32LE(at + 16),
      size: buf.readUInt32LE(at + 20),
      link: buf.readUInt32LE(at + 24),
    });
  }
  const cString = (offset) => {
    const end = buf.indexOf(0, offset);
    return buf.toString('latin1', offset, end < 0 ? buf.length : end);
  };
  if (shstrndx < sections.length) {
    for (const s of sections) s.name = cString(sections[shstrndx].offset + s.nameOffset);
  }
  const symbols = new Map();
  for (const s of sections.filter((x) => x.type === 2 /* SHT_SYMTAB */)) {
    inFile(s.offset, s.size, 'symbol table');
    const strtab = sections[s.link];
    if (!strtab) fail('firmware.elf: symbol table without string table');
    for (let at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
      const name = cString(strtab.offset + buf.readUInt32LE(at));
      if (name) symbols.set(name, { value: buf.readUInt32LE(at + 4), type: buf[at + 12] & 0xf });
    }
  }
  return { buf, entry, segments, sections, symbols };
}

const isThumbHandler = (v) =>
  (v & 1) === 1 &&
  ((v >= FLASH_BASE && v < FLASH_BASE + FLASH_SIZE) || (v >= SRAM_BASE && v < SRAM_END));

function checkVectors(elf) {
  const section = elf.sections.find(
    (s) => s.type === 1 /* PROGBITS */ && (s.flags & 2) /* ALLOC */ && s.addr <= VECTOR_TABLE &&
      VECTOR_TABLE + VECTOR_WORDS * 4 <= s.addr + s.size,
  );
  if (!section) fail(`firmware.elf has no section holding the vector table at ${hex(VECTOR_TABLE)}`);
  const base = section.offset + (VECTOR_TABLE - section.addr);
  const word = (n) => elf.buf.readUInt32LE(base + 4 * n);

  if (word(0) !== SRAM_END) fail(`vector table word 0 (initial SP) is ${hex(word(0))}, expected ${hex(SRAM_END)}`);
  const found = [];
  for (const h of HANDLERS) {
    const sym = elf.symbols.get(h.name);
    if (!sym) fail(`firmware.elf has no symbol ${h.name}`);
    if (sym.type !== 2 /* STT_FUNC */) fail(`${h.name} is not a function in firmware.elf`);
    const v = word(h.word);
    if ((v & 1) !== 1) fail(`IRQ ${h.irq} (word ${h.word}) is ${hex(v)}: the Thumb bit is clear`);
    if ((v | 1) !== (sym.value | 1)) {
      fail(`IRQ ${h.irq} (word ${h.word}) is ${hex(v)}, but ${h.name} is at ${hex(sym.value)}`);
    }
    found.push(`IRQ ${h.irq} -> ${h.name} ${hex(v)}`);
  }
  for (let n = 1; n < VECTOR_WORDS; n++) {
    if (RESERVED_WORDS.has(n)) continue;
    if (!isThumbHandler(word(n))) {
      fail(`vector table word ${n} is ${hex(word(n))}: not a Thumb address (bit 0 set) in flash or SRAM`);
    }
  }
  return found;
}

function checkEntry(flash, elf) {
  const reset = elf.symbols.get('Reset_Handler');
  if (!reset) fail('firmware.elf has no symbol Reset_Handler');
  if ((elf.entry | 1) !== (reset.value | 1)) {
    fail(`the ELF entry point is ${hex(elf.entry)}, but Reset_Handler is at ${hex(reset.value)}`);
  }
  const vector = flash.readUInt32LE(VECTOR_TABLE - FLASH_BASE + 4);
  if ((vector | 1) !== (reset.value | 1)) fail(`the reset vector is ${hex(vector)}, but Reset_Handler is at ${hex(reset.value)}`);
  const at = (reset.value & ~1) - FLASH_BASE;
  if (at < 0 || at + 2 > flash.length) fail(`Reset_Handler at ${hex(reset.value)} is not in the flash image`);
  const first = flash.readUInt16LE(at);
  if (first !== CPSID_I) {
    fail(`Reset_Handler begins with 0x${first.toString(16).padStart(4, '0')}, not CPSID i (0xb672): ` +
      'interrupts must be masked before .data is written');
  }
  return `entry Reset_Handler ${hex(reset.value)}, first CPSID i`;
}

function checkUf2MatchesElf(flash, elf) {
  const loads = elf.segments.filter((s) => s.type === 1 /* PT_LOAD */ && s.filesz > 0);
  if (loads.length === 0) fail('firmware.elf has no loadable segment');
  for (const s of loads) {
    if (s.paddr < FLASH_BASE || s.paddr + s.filesz > FLASH_BASE + flash.length) {
      fail(`ELF segment at ${hex(s.paddr)} (${s.filesz} bytes) lies outside what firmware.uf2 writes`);
    }
    if (s.offset + s.filesz > elf.buf.length) fail('firmware.elf is truncated (segment contents)');
    const fromElf = elf.buf.subarray(s.offset, s.offset + s.filesz);
    const fromUf2 = flash.subarray(s.paddr - FLASH_BASE, s.paddr - FLASH_BASE + s.filesz);
    const diff = fromElf.findIndex((b, i) => b !== fromUf2[i]);
    if (diff >= 0) {
      fail(`firmware.uf2 differs from firmware.elf at ${hex(s.paddr + diff)}: is the UF2 from another build?`);
    }
  }
}

export function checkImage(dir) {
  const flash = checkUf2(readFile(path.join(dir, 'firmware.uf2'), 'UF2'));
  const crc = checkBootBlock(flash);
  const elf = parseElf(readFile(path.join(dir, 'firmware.elf'), 'ELF'));
  const handlers = checkVectors(elf);
  const entry = checkEntry(flash, elf);
  checkUf2MatchesElf(flash, elf);
  return [
    `firmware.uf2: ${flash.length / UF2_PAYLOAD} blocks, ${hex(FLASH_BASE)}..${hex(FLASH_BASE + flash.length)}`,
    `boot block CRC32 ${hex(crc)}`,
    ...handlers,
    entry,
    'image OK',
  ];
}

const self = process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (self) {
  const dir = process.argv[2] ?? 'build/rp2040';
  try {
    for (const line of checkImage(dir)) console.log(line);
  } catch (e) {
    const detail = e instanceof CheckFailure ? e.message : `unexpected error: ${e.stack}`;
    console.error(`check-image: FAIL: ${detail}`);
    process.exit(1);
  }
}
