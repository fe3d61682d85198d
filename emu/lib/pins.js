// The level on each GPIO line of the board, as the chip's input buffers see it.
//
// rp2040js only knows the level that something outside sets with
// setInputValue(): a pin the chip drives does not read back its own output,
// and the pad's pulls do not decide the level of an undriven pin. On the
// chip every input buffer sees the pad: the chip's own driver when its output
// is enabled, otherwise whatever drives the line from outside, otherwise the
// pull-up or pull-down (both on: the bus keeper holds the last level; none:
// the line floats and is taken to keep its last level). Resistors on the
// board (the I2C pull-ups) sit between the drivers and the pad's pulls.
//
// Devices drive lines with drive()/release() and watch resolved levels with
// watch(); wires between pins (the turbo jumper) are join()ed; board
// resistors are resistor()s.
export class Pins {
  constructor(mcu) {
    this.mcu = mcu;
    const n = mcu.gpio.length;
    this.external = new Array(n).fill(undefined);
    this.resistors = new Array(n).fill(undefined);
    this.level = new Array(n).fill(false);
    this.partner = new Array(n).fill(-1);
    this.watchers = Array.from({ length: n }, () => []);
    for (let i = 0; i < n; i++) {
      const pin = mcu.gpio[i];
      pin.checkForUpdates(); // take in the pad values set before the listeners
      pin.addListener(() => this.update(i));
    }
    for (let i = 0; i < n; i++) this.update(i);
  }

  // A device drives the line to a level (true = high).
  drive(index, high) {
    if (this.external[index] === high) return;
    this.external[index] = high;
    this.update(index);
  }

  // A device lets go of the line.
  release(index) {
    if (this.external[index] === undefined) return;
    this.external[index] = undefined;
    this.update(index);
  }

  // A resistor on the board pulls the line up (true) or down while nothing
  // drives it; undefined takes it away (a key let go: keys pull through resistors).
  resistor(index, high) {
    this.resistors[index] = high;
    this.update(index);
  }

  // A wire between two pins: each sees the other's driver.
  join(a, b) {
    this.partner[a] = b;
    this.partner[b] = a;
    this.update(a);
  }

  // fn(level, index) after the resolved level of the line changed.
  watch(index, fn) {
    this.watchers[index].push(fn);
  }

  // The level the line's own driver (chip or device) puts on it, or undefined.
  drivenLevel(index) {
    const pin = this.mcu.gpio[index];
    if (pin.outputEnable) return pin.outputValue;
    return this.external[index];
  }

  resolve(index) {
    const pin = this.mcu.gpio[index];
    const own = this.drivenLevel(index);
    if (own !== undefined) return own;
    const other = this.partner[index];
    let up = pin.pullupEnabled;
    let down = pin.pulldownEnabled;
    if (other >= 0) {
      const across = this.drivenLevel(other);
      if (across !== undefined) return across;
      up = up || this.mcu.gpio[other].pullupEnabled;
      down = down || this.mcu.gpio[other].pulldownEnabled;
    }
    if (this.resistors[index] !== undefined) return this.resistors[index];
    if (up && !down) return true;
    if (down && !up) return false;
    return this.level[index];
  }

  update(index) {
    this.apply(index);
    const other = this.partner[index];
    if (other >= 0) this.apply(other);
  }

  apply(index) {
    const value = this.resolve(index);
    if (value === this.level[index]) return;
    this.level[index] = value;
    this.mcu.gpio[index].setInputValue(value);
    for (const fn of this.watchers[index]) fn(value, index);
  }
}
