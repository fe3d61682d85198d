// The far end of UART1: collects the lines the firmware sends and sends it
// bytes at the line's own rate.
import { plainChar } from './hd44780.js';

// C escapes as the command line gives them: \r \n \e \t \\ \xNN.
export function unescapeText(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c !== '\\' || i + 1 >= text.length) {
      bytes.push(c.charCodeAt(0) & 0xff);
      continue;
    }
    const e = text[++i];
    if (e === 'r') bytes.push(13);
    else if (e === 'n') bytes.push(10);
    else if (e === 'e') bytes.push(27);
    else if (e === 't') bytes.push(9);
    else if (e === '\\') bytes.push(92);
    else if (e === 'x' && /^[0-9a-fA-F]{2}$/.test(text.slice(i + 1, i + 3))) {
      bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else bytes.push(92, e.charCodeAt(0) & 0xff);
  }
  return bytes;
}

export class SerialLine {
  constructor(mcu, uart, onLine) {
    this.mcu = mcu;
    this.uart = uart;
    this.onLine = onLine;
    this.text = '';
    this.cr = false;
    this.queue = [];
    this.bytes = []; // everything received, for tests
    uart.onByte = (byte) => this.receive(byte);
    this.sendAlarm = mcu.clock.createAlarm(() => this.sendNext());
  }

  // A line ends with LF; the CR before it belongs to the line end.
  receive(byte) {
    this.bytes.push(byte);
    if (byte === 10) {
      this.onLine(this.text);
      this.text = '';
      this.cr = false;
      return;
    }
    if (this.cr) this.text += plainChar(13);
    this.cr = byte === 13;
    if (!this.cr) this.text += plainChar(byte);
  }

  // Bytes to the firmware, one per character time of the programmed rate.
  send(text) {
    const idle = this.queue.length === 0;
    this.queue.push(...unescapeText(text));
    if (idle) this.scheduleNext();
  }

  scheduleNext() {
    this.sendAlarm.schedule(this.uart.frameNanos() || (10 * 1e9) / 115200);
  }

  sendNext() {
    if (!this.queue.length) return;
    this.uart.feedByte(this.queue.shift());
    if (this.queue.length) this.scheduleNext();
  }
}
