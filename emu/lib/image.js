// Reading the firmware image: ELF32 (little-endian ARM) or UF2, into the bytes
// that end up in the board's flash, plus the ELF symbol table.
import { readFileSync } from 'node:fs';

export const FLASH_BASE = 0x10000000;
export const FLASH_SIZE = 2 * 1024 * 1024; // the board's flash chip

const UF2_MAGIC_START0 = 0x0a324655;
const UF2_MAGIC_START1 = 0x9e5d5157;
const UF2_MAGIC_END = 0x0ab16f30;
const UF2_FLAG_FAMILY_ID = 0x00002000;
export const RP2040_FAMILY_ID = 0xe48bff56;

const PT_LOAD = 1;
const SHT_SYMTAB = 2;

export class ImageError extends Error {}

// Flash contents as (address, bytes) chunks, as a programmer would write them.
function flashChunk(address, bytes, what) {
  if (address < FLASH_BASE || address + bytes.length > FLASH_BASE + FLASH_SIZE) {
    throw new ImageError(`${what} at 0x${address.toString(16)} (+${bytes.length}) lies outside the flash`);
  }
  return { address, bytes };
}

export function parseElf(buf) {
  const dv = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  if (buf.length < 52 || dv.getUint32(0, false) !== 0x7f454c46) throw new ImageError('not an ELF file');
  if (buf[4] !== 1 || buf[5] !== 1) throw new ImageError('not a 32-bit little-endian ELF');
  if (dv.getUint16(18, true) !== 40) throw new ImageError('ELF is not for ARM');
  const entry = dv.getUint32(24, true);
  const phoff = dv.getUint32(28, true);
  const shoff = dv.getUint32(32, true);
  const phentsize = dv.getUint16(42, true);
  const phnum = dv.getUint16(44, true);
  const shentsize = dv.getUint16(46, true);
  const shnum = dv.getUint16(48, true);

  // Loadable segments by their load address: .data travels in flash behind
  // the code and the start-up code copies it to SRAM.
  const chunks = [];
  for (let i = 0; i < phnum; i++) {
    const o = phoff + i * phentsize;
    if (dv.getUint32(o, true) !== PT_LOAD) continue;
    const offset = dv.getUint32(o + 4, true);
    const paddr = dv.getUint32(o + 12, true);
    const filesz = dv.getUint32(o + 16, true);
    if (filesz === 0) continue;
    chunks.push(flashChunk(paddr, buf.subarray(offset, offset + filesz), `ELF segment ${i}`));
  }
  if (chunks.length === 0) throw new ImageError('ELF has no loadable contents');

  const symbols = new Map();
  for (let i = 0; i < shnum; i++) {
    const o = shoff + i * shentsize;
    if (dv.getUint32(o + 4, true) !== SHT_SYMTAB) continue;
    const symOff = dv.getUint32(o + 16, true);
    const symSize = dv.getUint32(o + 20, true);
    const strIndex = dv.getUint32(o + 24, true);
    const strOff = dv.getUint32(shoff + strIndex * shentsize + 16, true);
    for (let s = symOff; s + 16 <= symOff + symSize; s += 16) {
      const nameOff = dv.getUint32(s, true);
      if (nameOff === 0) continue;
      let end = strOff + nameOff;
      while (buf[end] !== 0) end++;
      const name = buf.toString('latin1', strOff + nameOff, end);
      const value = dv.getUint32(s + 4, true);
      const size = dv.getUint32(s + 8, true);
      const type = buf[s + 12] & 0xf; // 1 object, 2 function
      if (!symbols.has(name) || type === 2) symbols.set(name, { value, size, type });
    }
  }
  return { chunks, symbols, entry };
}

export function parseUf2(buf) {
  if (buf.length === 0 || buf.length % 512 !== 0) throw new ImageError('UF2 file is not a whole number of 512-byte blocks');
  const dv = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  const chunks = [];
  const total = buf.length / 512;
  for (let b = 0; b < total; b++) {
    const o = b * 512;
    if (dv.getUint32(o, true) !== UF2_MAGIC_START0 || dv.getUint32(o + 4, true) !== UF2_MAGIC_START1 ||
        dv.getUint32(o + 508, true) !== UF2_MAGIC_END) {
      throw new ImageError(`UF2 block ${b}: bad magic`);
    }
    const flags = dv.getUint32(o + 8, true);
    if (flags & 1) continue; // "not main flash": a device skips it too
    if (!(flags & UF2_FLAG_FAMILY_ID) || dv.getUint32(o + 28, true) !== RP2040_FAMILY_ID) {
      throw new ImageError(`UF2 block ${b}: not marked for the RP2040 family`);
    }
    const address = dv.getUint32(o + 12, true);
    const size = dv.getUint32(o + 16, true);
    if (size > 476) throw new ImageError(`UF2 block ${b}: payload of ${size} bytes`);
    chunks.push(flashChunk(address, buf.subarray(o + 32, o + 32 + size), `UF2 block ${b}`));
  }
  return { chunks, symbols: new Map(), entry: 0 };
}

export function loadImageFile(path) {
  let buf;
  try {
    buf = readFileSync(path);
  } catch (e) {
    throw new ImageError(`cannot read the firmware image ${path}: ${e.code ?? e.message}` +
      (e.code === 'ENOENT' ? ' (build it with: cmake --preset rp2040 && cmake --build --preset rp2040)' : ''));
  }
  if (buf.length >= 4 && buf.readUInt32BE(0) === 0x7f454c46) return parseElf(buf);
  return parseUf2(buf);
}

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, initial 0xFFFFFFFF, not reflected, no
// final xor): what the boot ROM checks over the first 252 bytes of flash.
export function crc32Mpeg2(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte << 24;
    for (let i = 0; i < 8; i++) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
  }
  return crc >>> 0;
}
