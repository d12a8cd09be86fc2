/* Receipt printers: the configurations (kept by the page; the host stores
   none), fresh job ids, and the printer settings screen. Results arrive
   later as printer-result events matched by printerId. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h, field, select, section, toast } = Billing.ui;
  const R = Billing.receipts;

  // Discovery and host-wide actions have no printer of their own; fixed ids keep their events apart.
  const HOST_ID = 9000;
  const SCAN_SYSTEM_ID = 9001;
  const SCAN_BLUETOOTH_ID = 9002;
  const TRANSPORTS = [
    ['tcp', 'Network printer (IP address)'], ['bluetooth', 'Bluetooth printer'],
    ['windows-raw', 'Installed printer, raw receipt'], ['system', 'Installed printer, print dialog'],
  ];
  const TRANSPORT_NAMES = { tcp: 'network', bluetooth: 'Bluetooth', 'windows-raw': 'installed, raw', system: 'installed, print dialog' };
  const ACTION_NAMES = { print: 'Print', connect: 'Connection test', scan: 'Search', info: 'Host', settings: 'Settings', jobs: 'Print jobs' };
  const PRINT_PREFIX = 'Print status is unconfirmed. Check the printer before retrying. ';
  const JOB_ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-';
  const JOB_LENGTH = 32;
  const HISTORY = 6;

  const history = new Map(); // printerId -> [{ok, action, text, job, at}], newest first
  const pending = new Map(); // printerId -> [{action, job, at}], oldest first
  const scans = new Map();   // scan id -> {devices, note}
  const issuedJobs = new Set();
  let editingId = null;
  let draft = null;          // the form's values while a device from a scan is being added

  // ---------- job ids ----------
  // A new id for every attempt: the host refuses an id it has seen, and a
  // retry after an unclear failure must be a deliberate new receipt.
  function makeJobId() {
    for (;;) {
      let id = '';
      while (id.length < JOB_LENGTH) {
        for (const b of crypto.getRandomValues(new Uint8Array(JOB_LENGTH))) {
          // 252 = 4 x 63: larger bytes are drawn again so every character is equally likely.
          if (b < 252 && id.length < JOB_LENGTH) id += JOB_ALPHABET[b % 63];
        }
      }
      if (!issuedJobs.has(id) && Billing.guards.isValidJobId(id)) { issuedJobs.add(id); return id; }
    }
  }

  // ---------- configurations ----------
  function list() { return Billing.store.get('printers'); }
  function find(id) { return list().find((p) => p.id === id) || null; }
  function defaultPrinter() { return list().find((p) => p.isDefault) || list()[0] || null; }

  function hostConfig(p) {
    const c = { transport: p.transport, copies: Number(p.copies) || 1 };
    if (p.brand) c.brand = p.brand;
    if (p.transport === 'tcp') { c.host = p.host; c.port = Number(p.port) || 9100; }
    if (p.transport !== 'tcp' && p.target) c.target = p.target;
    if (p.transport === 'system') Object.assign(c, { showDialog: p.showDialog !== false, paper: p.paper || 'A4', margin: 5 });
    return c;
  }

  function testHtml(printer) {
    const esc = Billing.guards.escapeHtml;
    return '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Printer test</title>'
      + '<style>body{font:14px Arial,sans-serif;margin:0}h1{font-size:18px}</style></head><body>'
      + '<h1>Tavrin Billing</h1><p>Printer test for <b>' + esc(printer.name) + '</b> (' + esc(printer.paper) + ').</p>'
      + '<p>' + esc(new Date().toLocaleString()) + '</p></body></html>';
  }

  // ---------- requests and results ----------
  function queue(printerId) {
    if (!pending.has(printerId)) pending.set(printerId, []);
    return pending.get(printerId);
  }

  function record(printerId, entry) {
    const items = history.get(printerId) || [];
    items.unshift(entry);
    items.length = Math.min(items.length, HISTORY);
    history.set(printerId, items);
  }

  function send(action, printerId, extra) {
    const entry = { action, job: (extra && extra.job) || '', at: new Date() };
    queue(printerId).push(entry);
    paintResults();
    try {
      Billing.status.printer(action, printerId, extra);
    } catch (err) {
      settle(printerId, entry);
      record(printerId, { ok: false, action, job: entry.job, text: err.message, at: new Date() });
      paintResults();
      toast(err.message, 'error');
    }
  }

  function settle(printerId, entry) {
    const items = queue(printerId);
    const i = items.indexOf(entry);
    if (i >= 0) items.splice(i, 1);
  }

  // Events carry no action, so the result's shape says which request it
  // answers; a printer with two requests in flight still gets both right.
  function actionOf(evt) {
    if (evt.ok !== true) return String(evt.error || '').startsWith(PRINT_PREFIX) ? 'print' : '';
    const r = evt.result || {};
    if (Array.isArray(r.devices)) return 'scan';
    if ('platform' in r) return 'info';
    if (r.status === 'sent' || r.status === 'queued' || r.status === 'dialog-open') return 'print';
    if (r.status === 'connected') return 'connect';
    if (r.status === 'preparing' || r.status === 'idle') return 'jobs';
    return '';
  }

  function takePending(printerId, action, ok) {
    const items = queue(printerId);
    let i = action ? items.findIndex((e) => e.action === action) : -1;
    // A failure without the print prefix comes from a request that is not a print, or from the host's first checks.
    if (i < 0 && !ok) i = items.findIndex((e) => e.action !== 'print');
    if (i < 0) i = 0;
    return items.length ? items.splice(i, 1)[0] : null;
  }

  function describe(result) {
    if (!result || typeof result !== 'object') return 'Done.';
    const status = result.status;
    if (status === 'queued') return 'Queued on the printer queue' + (result.spoolerJob ? ' as job ' + result.spoolerJob : '') + '.';
    if (status === 'sent') return 'Receipt sent to the printer.';
    if (status === 'connected') return 'Printer connected.';
    if (status === 'dialog-open') return 'Print dialog open.';
    if (status === 'opened') return 'Settings opened.';
    if (Array.isArray(result.devices)) return result.devices.length + ' found.';
    if ('platform' in result) return result.platform + ': ' + ['system', 'bluetooth', 'tcp', 'usb'].filter((k) => result[k]).join(', ') + ' supported.';
    return result.note ? status + ': ' + result.note : String(status || 'Done.');
  }

  Billing.bridge.onPrinterResult((evt) => {
    const id = Number(evt.printerId);
    const ok = evt.ok === true;
    const entry = takePending(id, actionOf(evt), ok);
    if (id === SCAN_SYSTEM_ID || id === SCAN_BLUETOOTH_ID) {
      const devices = ok && evt.result && Array.isArray(evt.result.devices) ? evt.result.devices : [];
      scans.set(id, { devices, note: ok ? String((evt.result && evt.result.note) || '') : '' });
    }
    const status = ok && evt.result && evt.result.status ? ' [' + evt.result.status + ']' : '';
    const text = ok ? describe(evt.result) + status : String(evt.error || 'The printer reported a failure.');
    record(id, { ok, action: entry ? entry.action : actionOf(evt), job: entry ? entry.job : '', text, at: new Date() });
    if (!ok && find(id)) toast(find(id).name + ': ' + text, 'error');
    paintResults();
  });

  function printWith(p, bill) {
    const job = makeJobId();
    const extra = { job, config: hostConfig(p) };
    if (p.transport === 'system') {
      extra.html = bill ? Billing.documents.billDocument(bill, 'invoice') : testHtml(p);
    } else {
      const bytes = bill ? R.receiptBytes(bill, p.paper) : R.sampleReceiptBytes(p, job, Billing.ui.dateTime(new Date().toISOString()));
      extra.data = Billing.bridge.base64FromBytes(bytes);
    }
    send('print', p.id, extra);
    return job;
  }

  function printBill(bill) {
    const p = defaultPrinter();
    if (!p) { toast('No receipt printer set up: opening the print dialog instead.', 'info'); Billing.till.printInvoice(bill); return; }
    printWith(p, bill);
    toast('Receipt ' + bill.number + ' sent to ' + p.name + '.', 'info');
  }

  // ---------- screen ----------
  function resultItems(printerId) {
    const waiting = queue(printerId).map((e) => h('li', { class: 'result wait', text: e.at.toLocaleTimeString() + ' · ' + (ACTION_NAMES[e.action] || e.action) + ' · waiting for the printer…' }));
    const done = (history.get(printerId) || []).map((r) => h('li', { class: 'result ' + (r.ok ? 'ok' : 'bad'), title: r.job ? 'Job ' + r.job : null },
      r.at.toLocaleTimeString() + ' · ' + (ACTION_NAMES[r.action] || 'Result') + ' · ' + r.text + (r.job ? ' · job ' + r.job.slice(0, 8) + '…' : '')));
    return waiting.concat(done);
  }

  function paintResults() {
    for (const el of document.querySelectorAll('[data-result-for]')) el.replaceChildren(...resultItems(Number(el.dataset.resultFor)));
    for (const el of document.querySelectorAll('[data-devices-for]')) el.replaceChildren(...deviceItems(Number(el.dataset.devicesFor)));
  }

  function deviceItems(scanId) {
    const scan = scans.get(scanId);
    if (!scan) return [];
    const items = scan.devices.map((d) => h('li', {},
      h('b', { text: d.name || d.id }), d.isDefault ? h('span', { class: 'badge', text: 'default' }) : null,
      h('span', { class: 'muted', text: (d.transport === 'bluetooth' && d.name ? d.id + ' · ' : '') + (d.note || '') }),
      d.transport === 'bluetooth'
        ? h('button', { type: 'button', class: 'btn small', text: 'Use', onclick: () => useDevice(d, 'bluetooth') })
        : [h('button', { type: 'button', class: 'btn small', text: 'Use for receipts', onclick: () => useDevice(d, 'windows-raw') }),
          h('button', { type: 'button', class: 'btn small', text: 'Use with print dialog', onclick: () => useDevice(d, 'system') })]));
    if (!scan.devices.length) items.push(h('li', { class: 'muted', text: 'Nothing found.' }));
    if (scan.note) items.push(h('li', { class: 'muted', text: scan.note }));
    return items;
  }

  function readForm() {
    const form = document.getElementById('printer-form');
    if (!form) return null;
    const f = form.elements;
    return { name: f.name.value, transport: f.transport.value, host: f.host.value, port: f.port.value, target: f.target.value,
      copies: f.copies.value, paper: f.paper.value, brand: f.brand.value };
  }

  function useDevice(d, transport) {
    const current = readForm() || {};
    editingId = editingId || 'new';
    draft = Object.assign({}, current, { name: current.name || d.name || d.id, transport, target: d.id });
    if (transport === 'system' && draft.paper !== 'A4') draft.paper = 'A4';
    Billing.ui.render();
    const form = document.getElementById('printer-form');
    if (form) form.scrollIntoView({ block: 'nearest' });
  }

  // Only the fields that the chosen connection uses are shown.
  function only(transports, el) {
    el.dataset.for = transports;
    return el;
  }

  function showFieldsFor(form, transport) {
    for (const el of form.querySelectorAll('[data-for]')) {
      el.style.display = el.dataset.for.split(' ').includes(transport) ? '' : 'none';
    }
    const target = form.elements.target;
    target.placeholder = transport === 'bluetooth' ? 'AA:BB:CC:DD:EE:FF (use Find printers)' : 'Printer name (use Find printers)';
  }

  function formCard() {
    const stored = editingId && editingId !== 'new' ? find(editingId) : null;
    const p = Object.assign({ name: '', transport: 'tcp', host: '', port: 9100, target: '', copies: 1, paper: '80', brand: '' }, stored || {}, draft || {});
    const error = h('p', { class: 'field-error' });
    const submit = (e) => {
      e.preventDefault();
      const f = readForm();
      const next = { id: (stored && stored.id) || Math.max(0, ...list().map((x) => x.id)) + 1, name: Billing.guards.cleanText(f.name, 40) || 'Printer',
        transport: f.transport, host: f.host.trim(), port: Number(f.port) || 9100, target: f.target.trim(),
        copies: Number(f.copies), paper: f.paper, brand: f.brand, showDialog: true, isDefault: !!(stored && stored.isDefault) || !list().length };
      if (next.transport !== 'tcp') { next.host = ''; next.port = 9100; }
      if (next.transport === 'tcp') next.target = '';
      let problem = Billing.guards.checkPrinterConfig(hostConfig(next)) || (next.id >= HOST_ID ? 'Too many printers.' : '');
      if (!problem && next.transport !== 'tcp' && !next.target) problem = 'Choose the printer: use Find printers, then Use.';
      if (!problem && next.transport !== 'system' && next.paper === 'A4') problem = 'Receipt printers use 58 mm or 80 mm rolls.';
      if (problem) { error.textContent = problem; return; }
      Billing.store.set('printers', list().filter((x) => x.id !== next.id).concat([next]).sort((a, b) => a.id - b.id));
      editingId = null;
      draft = null;
      toast('Printer saved.', 'ok');
      Billing.ui.render();
    };
    const transport = select(TRANSPORTS, p.transport, { name: 'transport' });
    const form = h('form', { id: 'printer-form', class: 'grid-form', onsubmit: submit },
      field('Name', h('input', { name: 'name', value: p.name, maxlength: 40, placeholder: 'Counter printer' })),
      field('Connection', transport),
      only('tcp', field('IP address', h('input', { name: 'host', value: p.host || '', placeholder: '192.168.1.50', inputmode: 'decimal' }))),
      only('tcp', field('Port', h('input', { name: 'port', value: String(p.port || 9100), inputmode: 'numeric' }))),
      only('bluetooth windows-raw system', field('Printer / device', h('input', { name: 'target', value: p.target || '' }))),
      field('Copies', select([1, 2, 3].map((n) => [n, String(n)]), p.copies, { name: 'copies' })),
      field('Paper', select([['58', '58 mm roll'], ['80', '80 mm roll'], ['A4', 'A4 sheet (print dialog only)']], p.paper, { name: 'paper' })),
      field('Make', select([['', 'ESC/POS thermal'], ['canon', 'Canon (print dialog only)']], p.brand, { name: 'brand' })),
      error,
      h('div', { class: 'actions' },
        editingId ? h('button', { type: 'button', class: 'btn', text: 'Cancel', onclick: () => { editingId = null; draft = null; Billing.ui.render(); } }) : null,
        h('button', { type: 'submit', class: 'btn primary', text: 'Save printer' })));
    transport.addEventListener('change', () => showFieldsFor(form, transport.value));
    showFieldsFor(form, p.transport);
    return section(stored ? 'Edit printer' : 'Add printer', form);
  }

  function where(p) {
    return p.transport === 'tcp' ? p.host + ':' + p.port : p.target || '';
  }

  function printerCard(p) {
    return h('li', { class: 'printer' },
      h('div', { class: 'printer-head' }, h('b', { text: p.name }), p.isDefault ? h('span', { class: 'badge', text: 'default' }) : null,
        h('span', { class: 'muted', text: '#' + p.id + ' · ' + (TRANSPORT_NAMES[p.transport] || p.transport) + (where(p) ? ' ' + where(p) : '') + ' · ' + p.paper + (p.paper === 'A4' ? '' : ' mm') })),
      h('div', { class: 'row-actions' },
        h('button', { type: 'button', class: 'btn small', text: 'Test connection', onclick: () => send('connect', p.id, { config: hostConfig(p) }) }),
        h('button', { type: 'button', class: 'btn small', text: 'Print sample receipt', title: 'Every print is a new job: a failed one is never sent again by itself.', onclick: () => printWith(p, null) }),
        h('button', { type: 'button', class: 'btn small', text: 'Print last bill', onclick: () => {
          const last = Billing.ops.recentBills(1)[0];
          if (last) printWith(p, last); else toast('No saved bill yet.', 'error');
        } }),
        p.isDefault ? null : h('button', { type: 'button', class: 'btn small', text: 'Make default', onclick: () => { Billing.store.set('printers', list().map((x) => Object.assign({}, x, { isDefault: x.id === p.id }))); Billing.ui.render(); } }),
        h('button', { type: 'button', class: 'btn small', text: 'Edit', onclick: () => { editingId = p.id; draft = null; Billing.ui.render(); } }),
        h('button', { type: 'button', class: 'btn small danger', text: 'Delete', onclick: () => { if (confirm('Delete printer ' + p.name + '?')) { Billing.store.set('printers', list().filter((x) => x.id !== p.id)); Billing.ui.render(); } } })),
      h('ul', { class: 'result-list', dataset: { resultFor: String(p.id) } }));
  }

  function discoveryCard() {
    return section('Find printers',
      h('div', { class: 'actions wrap' },
        h('button', { type: 'button', class: 'btn', text: 'Installed printers', onclick: () => send('scan', SCAN_SYSTEM_ID, { transport: 'system' }) }),
        h('button', { type: 'button', class: 'btn', text: 'Bluetooth printers', onclick: () => send('scan', SCAN_BLUETOOTH_ID, { transport: 'bluetooth' }) })),
      h('ul', { class: 'result-list', dataset: { resultFor: String(SCAN_SYSTEM_ID) } }),
      h('ul', { class: 'device-list', dataset: { devicesFor: String(SCAN_SYSTEM_ID) } }),
      h('ul', { class: 'result-list', dataset: { resultFor: String(SCAN_BLUETOOTH_ID) } }),
      h('ul', { class: 'device-list', dataset: { devicesFor: String(SCAN_BLUETOOTH_ID) } }),
      h('p', { class: 'muted', text: 'A network printer needs no search: enter its IP address and port (usually 9100) above.' }),
      h('div', { class: 'actions wrap' },
        h('button', { type: 'button', class: 'btn small', text: 'Printer settings', onclick: () => send('settings', HOST_ID, { kind: 'printing' }) }),
        h('button', { type: 'button', class: 'btn small', text: 'Bluetooth settings', onclick: () => send('settings', HOST_ID, { kind: 'bluetooth' }) }),
        h('button', { type: 'button', class: 'btn small', text: 'Wi-Fi settings', onclick: () => send('settings', HOST_ID, { kind: 'wifi' }) }),
        h('button', { type: 'button', class: 'btn small', text: 'Host info', onclick: () => send('info', HOST_ID) }),
        h('button', { type: 'button', class: 'btn small', text: 'Print jobs', onclick: () => send('jobs', HOST_ID) })),
      h('ul', { class: 'result-list', dataset: { resultFor: String(HOST_ID) } }));
  }

  Billing.ui.screen('printers', {
    title: 'Printers',
    render(host) {
      const printers = list();
      host.append(h('div', { class: 'page two-col' },
        h('div', {},
          section('Receipt printers', printers.length ? h('ul', { class: 'printer-list' }, printers.map(printerCard))
            : h('p', { class: 'muted', text: 'No printer yet. Find one below or enter its details.' })),
          discoveryCard()),
        h('div', {}, formCard(), Billing.hostChecks ? Billing.hostChecks.renderSection() : null)));
      paintResults();
    },
  });

  Billing.printers = {
    list, find, defaultPrinter, hostConfig, makeJobId, printBill, printWith,
    receiptBytes: R.receiptBytes, sampleReceiptBytes: R.sampleReceiptBytes, escpos: R.escpos, asciiText: R.asciiText,
    JOB_ALPHABET, JOB_LENGTH,
  };
})();
