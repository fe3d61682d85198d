// The four keys A, B, C and D on the display's data lines D4..D6 (GPIO 6..8),
// with the semantics of sim/devices/keypad: each key pulls its code's lines
// low (A GPIO 6, B GPIO 7, C both, D GPIO 8), keys held together the OR of
// their codes; the pull is weak, so the chip's drivers and the display's own
// drive win. With a bounce time every press and release chatters between
// open and closed at random intervals of 0.1 to 3 ms, then settles.
import { uniform } from '../random.js';

export const FIRST_LINE = 6;
const CODES = [1, 2, 3, 4];
const NAMES = ['A', 'B', 'C', 'D'];
const MIN_CHATTER_NS = 100e3;
const MAX_CHATTER_NS = 3e6;
export const DEFAULT_TAP_S = 0.1;

export function codeOf(keys) {
  let code = 0;
  for (let i = 0; i < 4; i++) if (keys & (1 << i)) code |= CODES[i];
  return code;
}

export function keyNames(keys) {
  const names = NAMES.filter((_, i) => keys & (1 << i));
  return names.length ? names.join('+') : 'none';
}

// "A", "b", "A+D" into key bits (A = 1, B = 2, C = 4, D = 8); null if malformed.
export function parseKeys(text) {
  const parts = text.split('+');
  let keys = 0;
  for (const p of parts) {
    const i = NAMES.indexOf(p.toUpperCase());
    if (p.length !== 1 || i < 0 || keys & (1 << i)) return null;
    keys |= 1 << i;
  }
  return keys;
}

// The `key` action's argument "K[+L][:SECONDS]": { keys, seconds } or null.
export function parseKeyAction(text) {
  const m = /^([^:]*)(?::(.*))?$/s.exec(text);
  const keys = parseKeys(m[1]);
  if (keys === null) return null;
  const seconds = m[2] === undefined ? DEFAULT_TAP_S : Number(m[2]);
  if (m[2] === '' || !Number.isFinite(seconds) || seconds <= 0) return null;
  return { keys, seconds };
}

export class Keys {
  constructor({ mcu, pins, bounceMs = 0, seed = 1 }) {
    this.clock = mcu.clock;
    this.pins = pins;
    this.bounceNs = bounceMs * 1e6;
    this.random = uniform(seed ^ 0x6b657973);
    this.presses = [0, 0, 0, 0];
    this.settlesAt = [0, 0, 0, 0];
    this.nextToggle = [Infinity, Infinity, Infinity, Infinity];
    this.closed = 0;
    this.contactAlarm = this.clock.createAlarm(() => this.contactEvent());
    this.onChange = null;
  }

  get held() {
    return this.presses.reduce((k, n, i) => (n > 0 ? k | (1 << i) : k), 0);
  }

  press(keys) {
    const before = this.held;
    for (let i = 0; i < 4; i++) if (keys & (1 << i)) this.presses[i]++;
    this.changed(before ^ this.held);
  }

  release(keys) {
    const before = this.held;
    for (let i = 0; i < 4; i++) if (keys & (1 << i) && this.presses[i] > 0) this.presses[i]--;
    this.changed(before ^ this.held);
  }

  tap(keys, seconds) {
    this.press(keys);
    const alarm = this.clock.createAlarm(() => this.release(keys));
    alarm.schedule(seconds * 1e9);
  }

  chatter() {
    return MIN_CHATTER_NS + this.random() * (MAX_CHATTER_NS - MIN_CHATTER_NS);
  }

  changed(keys) {
    if (!keys) return;
    const now = this.clock.nanos;
    const held = this.held;
    for (let i = 0; i < 4; i++) {
      const bit = 1 << i;
      if (!(keys & bit)) continue;
      this.closed = held & bit ? this.closed | bit : this.closed & ~bit;
      if (this.bounceNs > 0) {
        this.settlesAt[i] = now + this.bounceNs;
        this.nextToggle[i] = Math.min(now + this.chatter(), this.settlesAt[i]);
      } else {
        this.nextToggle[i] = Infinity;
      }
    }
    this.contactEvent();
    if (this.onChange) this.onChange(held);
  }

  contactEvent() {
    const now = this.clock.nanos;
    const held = this.held;
    let next = Infinity;
    for (let i = 0; i < 4; i++) {
      const bit = 1 << i;
      if (this.nextToggle[i] === Infinity) continue;
      if (this.nextToggle[i] <= now) {
        if (now >= this.settlesAt[i]) {
          this.closed = held & bit ? this.closed | bit : this.closed & ~bit;
          this.nextToggle[i] = Infinity;
          continue;
        }
        this.closed ^= bit;
        this.nextToggle[i] = Math.min(now + this.chatter(), this.settlesAt[i]);
      }
      next = Math.min(next, this.nextToggle[i]);
    }
    const code = codeOf(this.closed);
    for (let line = 0; line < 3; line++) this.pins.resistor(FIRST_LINE + line, code & (1 << line) ? false : undefined);
    this.contactAlarm.cancel();
    if (next !== Infinity) this.contactAlarm.schedule(next - now);
  }
}
