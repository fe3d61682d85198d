// Calling the image's own functions on the emulated core, one at a time,
// outside the board's run: the start-up code is run up to main (so .data,
// .bss and the SRAM code are in place and nothing of main has run yet), then
// each call gets its arguments in r0..r3 as the AAPCS passes them and ends
// when the function returns to main_returned (the start-up code's stop, never
// reached otherwise). Interrupts stay masked; simulated time does not move.
export class ImageCaller {
  constructor(board, { limit = 1e6 } = {}) {
    this.board = board;
    this.limit = limit;
    const core = board.mcu.core;
    const main = this.entry('main');
    this.returnTo = this.entry('main_returned');
    for (let steps = 0; (core.PC & ~1) >>> 0 !== main; steps++) {
      if (steps > 10 * limit) throw new Error('the start-up code did not reach main');
      core.executeInstruction();
    }
    core.PM = true;
    this.stack = core.SP >>> 0; // main's stack, unused so far
    this.view = new DataView(board.mcu.sram.buffer);
    this.counted = new Map(); // address -> instructions executed there during calls
  }

  // Counts from now on how often the calls reach these addresses (function
  // entries, say).
  count(addresses) {
    for (const a of addresses) this.counted.set(a >>> 0, 0);
  }

  hits(address) {
    return this.counted.get(address >>> 0) ?? 0;
  }

  // The address a function's symbol names (without the Thumb bit).
  entry(name) {
    return (this.board.symbol(name).value & ~1) >>> 0;
  }

  // Calls the function at `address` with r0..r3 = regs; returns r0 and r1.
  call(address, regs = []) {
    const core = this.board.mcu.core;
    regs.forEach((v, i) => { core.registers[i] = Number(v) >>> 0; });
    core.SP = this.stack;
    core.LR = (this.returnTo | 1) >>> 0;
    core.PC = address;
    const counted = this.counted;
    for (let steps = 0; ; steps++) {
      const pc = (core.PC & ~1) >>> 0;
      if (pc === this.returnTo) break;
      if (steps > this.limit) throw new Error(`${this.board.where(address)} did not return`);
      if (counted.size && counted.has(pc)) counted.set(pc, counted.get(pc) + 1);
      core.executeInstruction();
    }
    if (core.SP >>> 0 !== this.stack) throw new Error(`${this.board.where(address)} left the stack unbalanced`);
    return [core.registers[0] >>> 0, core.registers[1] >>> 0];
  }

  // SRAM contents by address, little-endian as the core stores them.
  u8(address) { return BigInt(this.view.getUint8(address - 0x20000000)); }
  u32(address) { return BigInt(this.view.getUint32(address - 0x20000000, true)); }
  u64(address) { return this.view.getBigUint64(address - 0x20000000, true); }
  setU8(address, v) { this.view.setUint8(address - 0x20000000, Number(v)); }
  setU32(address, v) { this.view.setUint32(address - 0x20000000, Number(BigInt.asUintN(32, BigInt(v))), true); }
  setU64(address, v) { this.view.setBigUint64(address - 0x20000000, BigInt.asUintN(64, BigInt(v)), true); }
}
