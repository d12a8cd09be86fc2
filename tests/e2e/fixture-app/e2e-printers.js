/* Receipt-printer commands of the end-to-end fixture page.

   The printer suite sets up the printers these commands aim at: inside the
   run's own network namespace, TCP printers on 10.77.0.1 (9100 records,
   9101 stops reading, 9102 never answers) and a CUPS raw queue "E2EReceipt"
   on a private server. Each command reports the printer-result events it got;
   judging is left to the tests. */
(function () {
  'use strict';

  const driver = window.__e2eDriver;
  if (!driver || window.top !== window) return;
  const { commands, controls, report, waitInbox, inbox, sha256Hex } = driver;
  const wv = window.chrome.webview;

  const PRINTER_HOST = '10.77.0.1';
  const QUEUE = 'E2EReceipt';
  const JOB_ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-';

  // Every byte value first, then a pattern the tests rebuild.
  function receiptBytes(size, seed) {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = i < 256 ? i : (i * 31 + seed) & 255;
    return bytes;
  }

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // A fresh identifier per receipt attempt, as the app makes them.
  function newJobId() {
    const random = new Uint8Array(32);
    crypto.getRandomValues(random);
    return Array.from(random, (x) => JOB_ALPHABET[x % JOB_ALPHABET.length]).join('');
  }

  let nextPrinterId = 700;
  async function printerRequest(fields, ms) {
    const printerId = nextPrinterId++;
    const from = inbox.length;
    wv.postMessage(Object.assign({ op: 'printer', printerId }, fields));
    const got = await waitInbox(from, (d) => d && d.event === 'printer-result' && d.printerId === printerId, ms || 30000);
    return got ? got.data : null;
  }

  commands['printer-tcp'] = async function () {
    const receipt = receiptBytes(5000, 7);
    const job = newJobId();
    const config = { transport: 'tcp', host: PRINTER_HOST, port: 9100, copies: 2 };
    const first = await printerRequest({ action: 'print', job, config, data: base64(receipt) });
    // A retry with the same identifier, as a careless page might send it.
    const again = await printerRequest({ action: 'print', job, config, data: base64(receipt) });
    await report('printer-tcp', { first, again, size: receipt.length, sha256: await sha256Hex(receipt) });
  };

  commands['printer-raw'] = async function () {
    const receipt = receiptBytes(3000, 3);
    const config = { transport: 'windows-raw', target: QUEUE, copies: 3 };
    const info = await printerRequest({ action: 'info' });
    const scan = await printerRequest({ action: 'scan', transport: 'system' });
    const connect = await printerRequest({ action: 'connect', config });
    const print = await printerRequest({ action: 'print', job: newJobId(), config, data: base64(receipt) });
    await report('printer-raw', { info, scan, connect, print, size: receipt.length });
  };

  commands['printer-settings'] = async function () {
    const opened = await printerRequest({ action: 'settings', kind: 'printing' });
    const wrongCase = await printerRequest({ action: 'settings', kind: 'Printing' });
    await report('printer-settings', { opened, wrongCase });
  };

  // Fifty prints that stay blocked: half on a printer that stops reading,
  // half on one that never answers. Nobody waits for their answers.
  commands['printer-stall'] = async function () {
    const data = base64(receiptBytes(300000, 1));
    for (let i = 0; i < 50; i++) {
      const config = { transport: 'tcp', host: PRINTER_HOST, port: i % 2 ? 9101 : 9102 };
      wv.postMessage({ op: 'printer', printerId: 900 + i, action: 'print', job: newJobId(), config, data });
    }
    await report('printer-stall', { posted: 50 });
  };

  for (const name of ['printer-tcp', 'printer-raw', 'printer-settings', 'printer-stall']) controls.push([name, 'cmd']);
})();
