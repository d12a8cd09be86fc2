/* Documents: bills printed through the host's print view (silently through
   the printer route, or with the print dialog through "printDocument"), files
   exported through Save As, and safety backups. Each command sends one kind of
   request and reports what came back; the tests judge, and they drive the
   dialogs. Loaded after e2e-driver.js, whose hooks it uses. */
(function () {
  'use strict';

  const e2e = window.__e2eDriver;
  if (!e2e || window.top !== window) return;
  const { commands, controls, report, waitInbox, inbox } = e2e;
  const wv = window.chrome && window.chrome.webview;

  let nextId = 800000;
  async function request(obj, ms) {
    const id = nextId++;
    const from = inbox.length;
    wv.postMessage(Object.assign({}, obj, { id }));
    const got = await waitInbox(from, (d) => d && typeof d === 'object' && d.id === id, ms || 20000);
    return got ? got.data : null;
  }
  const OUTSIDE = 'http://127.0.0.1:47123';
  const OUTSIDE_V6 = 'http://[::1]:47123';

  function add(name, fn) {
    controls.push([name, 'cmd']);
    commands[name] = fn;
  }

  // A bill whose words the tests find in the PDF: the first word sits in
  // the top left corner of the printable area, the last at its right edge.
  function bill(extra) {
    return '<!DOCTYPE html><html><head><meta charset="utf-8"><style>' +
      'html,body{margin:0;padding:0}p{margin:0;font:10pt sans-serif}.r{text-align:right}</style></head><body>' +
      '<p>BILLSTART Tavrin Billing</p><p>Item one 12.50</p><p>Item two 7.25</p>' +
      '<p class="r">BILLEND</p>' + (extra || '') + '</body></html>';
  }

  // Everything a document could fetch by address, and script that would
  // show it ran; printed, none of it may leave a trace.
  function isolationBill() {
    return '<!DOCTYPE html><html><head><meta charset="utf-8">' +
      '<meta http-equiv="refresh" content="0; url=' + OUTSIDE + '/refresh">' +
      '<link rel="stylesheet" href="' + OUTSIDE + '/style.css">' +
      '<link rel="stylesheet" href="billing://app/assets/print-probe.css">' +
      '<link rel="stylesheet" href="print-probe.css">' +
      '<style>@font-face{font-family:Far;src:url(' + OUTSIDE_V6 + '/font.woff)}' +
      'body{font-family:Far,sans-serif;background:url(' + OUTSIDE + '/background.png)}</style></head><body>' +
      '<p>ISOLATED bill</p><noscript><p>SCRIPTSOFF</p></noscript>' +
      '<script>document.write("<p>SCRIPTRAN " + (window.chrome && window.chrome.webview ? "BRIDGEYES" : "BRIDGENO") + "</p>");' +
      'window.chrome&&window.chrome.webview&&window.chrome.webview.postMessage({op:"openExternal",id:1,url:"tel:+15550177"});' +
      'fetch("' + OUTSIDE + '/fetch");</script>' +
      '<img src="' + OUTSIDE + '/image.png"><img src="' + OUTSIDE_V6 + '/image6.png">' +
      '<img src="billing://app/assets/empty.txt"><img srcset="' + OUTSIDE + '/srcset.png 2x">' +
      '<iframe src="' + OUTSIDE + '/frame"></iframe><iframe src="billing://app/assets/index.html"></iframe>' +
      '<object data="' + OUTSIDE + '/object"></object><video poster="' + OUTSIDE + '/poster.png"></video>' +
      '<svg><image href="' + OUTSIDE + '/svg.png" width="10" height="10"/></svg>' +
      '<a href="' + OUTSIDE + '/ping" ping="' + OUTSIDE + '/ping">link</a>' +
      '</body></html>';
  }

  // A bill of about 1.9 MB: many lines of items.
  function largeBill() {
    const rows = [];
    let size = 0;
    for (let i = 0; size < 1900000; i++) {
      const row = '<tr><td>' + i + '</td><td>Item number ' + i + ' with a longer description</td><td>' +
        (i % 97) + '.50</td></tr>';
      rows.push(row);
      size += row.length;
    }
    return '<!DOCTYPE html><html><head><meta charset="utf-8"><style>td{font:8pt sans-serif}</style></head><body>' +
      '<table>' + rows.join('') + '</table></body></html>';
  }

  function jobId() {
    const alphabet = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-';
    const bytes = crypto.getRandomValues(new Uint8Array(24));
    return Array.from(bytes, (b) => alphabet[b % alphabet.length]).join('');
  }

  let nextPrinterId = 500;
  // One print through the printer route; resolves with its one event.
  async function printerRoute(config, html, ms) {
    const printerId = nextPrinterId++;
    const from = inbox.length;
    const t0 = performance.now();
    wv.postMessage({ op: 'printer', action: 'print', printerId, job: jobId(), html: html || bill(),
                     config: Object.assign({ transport: 'system', showDialog: false }, config) });
    const got = await waitInbox(from, (d) => d && d.event === 'printer-result' && d.printerId === printerId, ms || 60000);
    return { printerId, event: got ? got.data : null, ms: Math.round(performance.now() - t0) };
  }

  const silentCases = {
    'print-file-58': { target: 'Print to File', paper: '58' },
    'print-file-80-wide-margin': { target: 'Print to File', paper: '80', margin: 20 },
    'print-file-a4-no-margin': { target: 'Print to File', paper: 'A4', margin: -3 },
    'print-file-landscape': { target: 'Print to File', paper: '80', orientation: 'landscape', margin: 10 },
    'print-file-copies': { target: 'Print to File', paper: 'other', copies: 3 },
    'print-queue-colour': { target: 'BillingRaw', paper: '80', copies: 2, colour: 'color' },
    'print-queue-grey': { target: 'BillingRaw', paper: '58', colour: 'colour' },
    'print-default-queue': { paper: 'A4' },
    'print-rejecting-queue': { target: 'BillingRejecting' },
    'print-missing-printer': { target: 'NoSuchQueue' },
  };
  for (const [name, config] of Object.entries(silentCases)) {
    add(name, async function () { await report(name, await printerRoute(config)); });
  }

  add('print-isolated', async function () {
    await report('print-isolated', await printerRoute({ target: 'Print to File', paper: 'A4' }, isolationBill()));
  });

  add('print-large', async function () {
    const html = largeBill();
    const r = await printerRoute({ target: 'Print to File', paper: 'A4' }, html, 120000);
    r.htmlBytes = new TextEncoder().encode(html).length;
    await report('print-large', r);
  });

  // A second document while the first is still being prepared.
  add('print-twice', async function () {
    const first = printerRoute({ target: 'Print to File', paper: '80' });
    const second = printerRoute({ target: 'Print to File', paper: '58' });
    await report('print-twice', { first: await first, second: await second });
  });

  // The printer route with the dialog: reported as "dialog-open" before the
  // user has chosen anything.
  add('print-dialog-route', async function () {
    await report('print-dialog-route', await printerRoute({ target: 'Print to File', showDialog: true, paper: '80' }));
  });

  add('print-dialog', async function () {
    const reply = await request({ op: 'printDocument', html: bill() }, 20000);
    await report('print-dialog', { reply });
  });

  // ---- Save As ----------------------------------------------------------------
  // Every byte value once, so any change on the way shows.
  const exportBytes = new Uint8Array(256).map((_, i) => i);
  const exportBase64 = btoa(String.fromCharCode.apply(null, exportBytes));

  add('save-export', async function () {
    const reply = await request({ op: 'saveDocument', name: 'Day report 2026/12:31?.csv', mime: 'text/csv',
                                 base64: exportBase64 }, 120000);
    await report('save-export', { reply });
  });

  add('save-invalid', async function () {
    const reply = await request({ op: 'saveDocument', name: 'broken.json', base64: 'AAA*' }, 20000);
    await report('save-invalid', { reply });
  });

  // ---- safety backup --------------------------------------------------------------
  add('backup', async function () {
    const text = JSON.stringify({ settings: { shop: 'E2E' }, items: [{ sku: 1 }], invoices: [] });
    const name = 'TavrinBilling-backup-before-business-reset-e2e-' + Date.now() + '.json';
    const reply = await request({ op: 'saveSafetyBackup', name, base64: btoa(text) }, 20000);
    await report('backup', { reply, name, text });
  });
})();
