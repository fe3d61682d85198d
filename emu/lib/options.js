// Command-line options of counter-emu, in the same form as counter-sim's.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { DEFAULTS } from './board.js';
import { parseKeyAction } from './devices/keys.js';

export const EMU_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const DEFAULT_ELF = resolve(EMU_DIR, '../build/rp2040/firmware.elf');

export const USAGE = `usage: counter-emu [options]
Runs the ARM image of the counter in the rp2040js emulator, with the board's devices.

  --elf PATH          firmware ELF (default ../build/rp2040/firmware.elf)
  --uf2 PATH          firmware UF2 instead of the ELF
  --seconds S         simulated run time (default ${DEFAULTS.seconds})
  --signal HZ         input frequency at the connector, 0 = no signal (default 10e6)
  --jitter-ps PS      white timing noise (rms) on every stamped edge
  --ref-error-ppb E   frequency error of the internal 10 MHz reference
  --ext-ref           the external reference is in use (GPIO 20 high, exact)
  --pot CODE|none     trim potentiometer on ADC input 2 (default none)
  --no-tdc            board without the TDC (its data line reads the pad's pull)
  --lcd-cols 16|20    width of the display module (default 16)
  --no-lcd            no display module on the bus
  --turbo             the turbo jumper between GPIO 1 and GPIO 2 is fitted
  --seed N            seed of the timing noise (default 1)
  --at T:KIND:ARG     timed action at T simulated seconds; KIND serial (C escapes
                      \\r \\n \\e \\xNN), signal (HZ), ext-ref (on|off), pot (CODE),
                      key (K[+L][:SECONDS]: key A, B, C or D, two together, held for
                      SECONDS, default 0.1)
  --bounce-ms MS      every key press and release bounces for MS milliseconds
  --eeprom FILE       the EEPROM's 256 bytes live in FILE: created erased when
                      missing, written back at the end (default: erased, nothing kept)
  --no-eeprom         no EEPROM on the bus: SDA and SCL stay high through their pull-ups
  --eeprom-timing 100k|400k
                      the bus minimum times the EEPROM checks (default 100k; 400k from 2.5 V)
  --power-cut-after-writes N
                      the power goes off right after the N-th completed EEPROM write cycle
  --trace lcd         every change of the visible screen, once it has stayed 1 ms,
                      as T=<s> LCD |l1|l2|
  --trace keys        every change of the keys held, as T=<s> KEYS A+B|none
  --trace eeprom      each completed EEPROM transfer, at its stop, as
                      T=<s> EEPROM write|read <addr> <hex bytes>
  --debugger-entry S  at S simulated seconds a debugger loads the image again and
                      jumps to its entry point (SP and VTOR from its vector table),
                      without a chip reset: the peripherals go on running
  --isr-cycles        cycles of PWM_IRQ_WRAP_IRQHandler per sub-interval that carried
                      a point (median, max, and the max of entries that also ran the
                      1 ms tick or a key sample), handler-mode flash accesses, and
                      the emulation speed
  --help              this text
Output: T=<s> SERIAL <line> for every line the firmware sends, LCD1 |..| and LCD2 |..| at the end.`;

// The EEPROM's file: its bytes, or an erased part written to a new file.
export function loadEepromFile(path) {
  if (!existsSync(path)) {
    const bytes = new Uint8Array(256).fill(0xff);
    try {
      writeFileSync(path, bytes);
    } catch (e) {
      throw new UsageError(`--eeprom ${path}: cannot create the file (${e.code ?? e.message})`);
    }
    return bytes;
  }
  let bytes;
  try {
    bytes = new Uint8Array(readFileSync(path));
  } catch (e) {
    throw new UsageError(`--eeprom ${path}: cannot read the file (${e.code ?? e.message})`);
  }
  if (bytes.length !== 256) throw new UsageError(`--eeprom ${path}: holds ${bytes.length} bytes; the EEPROM has 256`);
  return bytes;
}

export class UsageError extends Error {}

function number(text, option) {
  const v = Number(text);
  if (text === undefined || text === '' || !Number.isFinite(v)) throw new UsageError(`${option} needs a number, got '${text ?? ''}'`);
  return v;
}

function parseAt(text) {
  const m = /^([^:]+):([^:]+):(.*)$/s.exec(text ?? '');
  if (!m) throw new UsageError(`--at needs T:KIND:ARG, got '${text ?? ''}'`);
  const t = number(m[1], '--at time');
  const kind = m[2];
  const raw = m[3];
  switch (kind) {
    case 'serial': return { t, kind, arg: raw };
    case 'signal': return { t, kind, arg: number(raw, '--at signal') };
    case 'pot': return { t, kind, arg: number(raw, '--at pot') };
    case 'key': {
      const arg = parseKeyAction(raw);
      if (!arg) throw new UsageError(`--at key takes K[+L][:SECONDS] with keys A to D and a positive time, got '${raw}'`);
      return { t, kind, arg };
    }
    case 'ext-ref':
      if (raw !== 'on' && raw !== 'off') throw new UsageError(`--at ext-ref takes on or off, got '${raw}'`);
      return { t, kind, arg: raw === 'on' };
    default:
      throw new UsageError(`unknown --at kind '${kind}' (serial, signal, ext-ref, pot, key)`);
  }
}

export function parseArgs(argv) {
  const o = { ...DEFAULTS, at: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new UsageError(`${a} needs a value`);
      return argv[++i];
    };
    switch (a) {
      case '--elf': o.elf = value(); break;
      case '--uf2': o.uf2 = value(); break;
      case '--seconds': o.seconds = number(value(), a); break;
      case '--signal': o.signal = number(value(), a); break;
      case '--jitter-ps': o.jitterPs = number(value(), a); break;
      case '--ref-error-ppb': o.refErrorPpb = number(value(), a); break;
      case '--ext-ref': o.extRef = true; break;
      case '--pot': { const v = value(); o.pot = v === 'none' ? null : number(v, a); break; }
      case '--no-tdc': o.noTdc = true; break;
      case '--lcd-cols': {
        o.lcdCols = number(value(), a);
        if (o.lcdCols !== 16 && o.lcdCols !== 20) throw new UsageError('--lcd-cols takes 16 or 20');
        break;
      }
      case '--no-lcd': o.noLcd = true; break;
      case '--turbo': o.turbo = true; break;
      case '--seed': o.seed = number(value(), a); break;
      case '--at': o.at.push(parseAt(value())); break;
      case '--bounce-ms': {
        o.bounceMs = number(value(), a);
        if (o.bounceMs < 0 || o.bounceMs > 10000) throw new UsageError('--bounce-ms takes 0 to 10000');
        break;
      }
      case '--trace': {
        const v = value();
        if (v === 'lcd') o.traceLcd = true;
        else if (v === 'keys') o.traceKeys = true;
        else if (v === 'eeprom') o.traceEeprom = true;
        else throw new UsageError(`--trace takes lcd, keys or eeprom, got '${v}'`);
        break;
      }
      case '--eeprom': o.eepromFile = value(); break;
      case '--no-eeprom': o.noEeprom = true; break;
      case '--eeprom-timing': {
        o.eepromTiming = value();
        if (o.eepromTiming !== '400k' && o.eepromTiming !== '100k') throw new UsageError('--eeprom-timing takes 100k or 400k');
        break;
      }
      case '--power-cut-after-writes': {
        const v = value();
        o.powerCutAfterWrites = Number(v);
        if (!/^\d+$/.test(v) || o.powerCutAfterWrites < 1) {
          throw new UsageError('--power-cut-after-writes needs a number of write cycles, 1 or more');
        }
        break;
      }
      case '--isr-cycles': o.isrCycles = true; break;
      case '--debugger-entry': o.at.push({ t: number(value(), a), kind: 'debugger-entry', arg: null }); break;
      case '--help': case '-h': o.help = true; break;
      default: throw new UsageError(`unknown option '${a}'`);
    }
  }
  if (!o.elf && !o.uf2) o.elf = DEFAULT_ELF;
  if (o.seconds <= 0) throw new UsageError('--seconds must be positive');
  if (o.noEeprom && (o.eepromFile || o.powerCutAfterWrites)) {
    throw new UsageError('--no-eeprom leaves no memory for --eeprom or --power-cut-after-writes');
  }
  return o;
}
