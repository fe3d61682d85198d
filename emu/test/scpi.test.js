// SCPI on the real image: *IDN? and READ? through UART1 of the emulated
// chip, against the host build's replies for the same bytes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { emuRun, firmwareBoard, hostSimFor, imageFeatures, once, serialLines, waitsFor } from './support.js';

const features = imageFeatures();
const skip = waitsFor(features, 'uart', 'measurement', 'serialCommands') ||
  (firmwareBoard().hasSymbol('scpi_bearbeiten') ? false : 'waits for the SCPI layer: not in the image yet');

const HZ = 1e3;
// The first command stops the result lines; a 100 ms gate; READ? between two gate ends.
const args = ['--signal', String(HZ), '--seconds', '2.9',
  '--at', '2.3:serial:*IDN?;:SENS:FREQ:GATE:TIME 0.1\\n',
  '--at', '2.55:serial:READ?\\n'];
const run = once(() => emuRun(args));

test('*IDN? and READ? answer with LF-ended lines', { skip }, () => {
  const board = run();
  const lines = serialLines(board.lines);
  const idn = lines.indexOf('Zorv Varnik,TQ-40,0,V1.2 2023-1-08');
  assert.ok(idn >= 0, `replies: ${JSON.stringify(lines)}`);
  // After *IDN? only the READ? reply: the result stream has stopped.
  const after = lines.slice(idn + 1);
  assert.equal(after.length, 1, JSON.stringify(after));
  assert.match(after[0], /^\+\d\.\d{11}E[+-]\d\d$/);
  assert.ok(Math.abs(Number(after[0]) / HZ - 1) < 1e-9, after[0]);
  // SCPI replies end with LF alone; the result lines before them with CR LF.
  const bytes = Buffer.from(board.serial.bytes).toString('latin1');
  assert.ok(bytes.endsWith(`Zorv Varnik,TQ-40,0,V1.2 2023-1-08\n${after[0]}\n`), JSON.stringify(bytes.slice(-80)));
});

const host = hostSimFor(args);
test('the same replies as the host build', { skip: skip || host.skip }, () => {
  assert.deepEqual(serialLines(run().lines), serialLines(host.run().split('\n')));
});
