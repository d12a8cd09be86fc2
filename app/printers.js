/* Receipt printers: the configurations (kept by the page; the host stores
   none), a small ESC/POS receipt builder, and the printer settings screen.
   Results arrive later as printer-result events matched by printerId. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h, field, select, section, toast } = Billing.ui;
  const I = Billing.industry;

  // Discovery has no printer of its own; fixed ids keep its events apart.
  const SCAN_WINDOWS_ID = 9001;
  const SCAN_BLUETOOTH_ID = 9002;
  const HOST_ID = 9000;
  const TRANSPORTS = [['windows-raw', 'Windows printer (RAW receipt)'], ['tcp', 'Network (IP address)'], ['bluetooth', 'Bluetooth'], ['system', 'System print (dialog / A4)']];

  const results = new Map(); // printerId -> {ok, text, at}
  let devices = [];
  let devicesNote = '';
  let editingId = null;

  // ---------- ESC/POS ----------
  const ESC = 0x1b;
  const GS = 0x1d;

  function asciiText(text) {
    // Thermal printers start in a single-byte code page; keep to plain ASCII.
    return String(text).replace(/₹/g, 'Rs.').replace(/€/g, 'EUR').replace(/£/g, 'GBP')
      .normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[^\x20-\x7e\n]/g, '?');
  }

  function escpos() {
    const bytes = [];
    const api = {
      raw(...b) { bytes.push(...b); return api; },
      text(t) { for (const ch of asciiText(t)) bytes.push(ch.charCodeAt(0)); return api; },
      line(t) { return api.text((t || '') + '\n'); },
      align(a) { return api.raw(ESC, 0x61, a === 'center' ? 1 : a === 'right' ? 2 : 0); },
      bold(on) { return api.raw(ESC, 0x45, on ? 1 : 0); },
      size(big) { return api.raw(GS, 0x21, big ? 0x11 : 0x00); },
      feed(n) { return api.raw(ESC, 0x64, n || 1); },
      cut() { return api.raw(GS, 0x56, 66, 3); },
      bytes: () => Uint8Array.from(bytes),
    };
    return api.raw(ESC, 0x40);
  }

  function pair(left, right, width) {
    const r = asciiText(right);
    const l = asciiText(left).slice(0, Math.max(0, width - r.length - 1));
    return l + ' '.repeat(Math.max(1, width - l.length - r.length)) + r;
  }

  function wrap(text, width) {
    const out = [];
    let rest = asciiText(text);
    while (rest.length > width) { out.push(rest.slice(0, width)); rest = rest.slice(width); }
    out.push(rest);
    return out;
  }

  function receiptBytes(bill, paper) {
    const W = paper === '80' ? 48 : 32;
    const s = Billing.store.get('settings');
    const m = (c) => asciiText(I.money(c, s.currency));
    const t = bill.totals || I.computeTotals(bill);
    const rule = '-'.repeat(W);
    const p = escpos().align('center').bold(true).size(true).line(s.businessName).size(false).bold(false);
    [s.address, s.phone && 'Ph ' + s.phone, s.taxId && 'Tax ID ' + s.taxId].filter(Boolean).forEach((x) => wrap(x, W).forEach((l) => p.line(l)));
    p.align('left').line(rule).line(pair('Bill ' + (bill.number || 'DRAFT'), Billing.ui.dateTime(bill.finishedAt || new Date().toISOString()), W));
    const info = [].concat(...I.run(bill.trade, 'receiptLines', Object.assign({}, bill, { totals: t })));
    if (bill.fields && bill.fields.customer) info.unshift(['Customer', bill.fields.customer]);
    info.forEach((r) => p.line(pair(r[0] + ':', String(r[1]), W)));
    p.line(rule);
    bill.lines.forEach((l, i) => {
      wrap(l.name, W).forEach((x) => p.line(x));
      p.line(pair('  ' + l.qty + ' ' + l.unit + ' x ' + m(Math.round(l.price * 100)), m(t.lineNets[i]), W));
      I.run(bill.trade, 'receiptLineDetail', l).filter(Boolean).forEach((d) => wrap(d, W).forEach((x) => p.line(x)));
    });
    p.line(rule).line(pair('Subtotal', m(t.subtotal), W));
    if (t.discount) p.line(pair('Discount', m(-t.discount), W));
    p.line(pair('Tax', m(t.tax), W));
    t.extras.forEach((e) => p.line(pair(e.label, m(e.amount), W)));
    if (t.roundOff) p.line(pair('Round off', m(t.roundOff), W));
    p.bold(true).size(true).line(pair('TOTAL', m(t.grand), W / 2)).size(false).bold(false);
    const pay = bill.payment || {};
    p.line(pair('Paid by', String(pay.method || 'cash').toUpperCase(), W));
    if (pay.method === 'cash' && pay.tendered) {
      const cash = Math.round(Billing.guards.parseAmount(pay.tendered) * 100);
      if (Number.isFinite(cash)) p.line(pair('Cash', m(cash), W)).line(pair('Change', m(cash - t.grand), W));
    }
    p.align('center').feed(1);
    if (s.footer) wrap(s.footer, W).forEach((l) => p.line(l));
    return p.feed(4).cut().bytes();
  }

  function testBytes(printer) {
    const W = printer.paper === '80' ? 48 : 32;
    return escpos().align('center').bold(true).size(true).line('Tavrin Billing').size(false).bold(false)
      .line('Printer test').line(printer.name).line('-'.repeat(W)).align('left')
      .line(pair('Connection', printer.transport, W)).line(pair('Paper', printer.paper + ' mm', W))
      .line(pair('Time', new Date().toLocaleString(), W)).line('0123456789 ABCDEFGHIJ abcdefghij')
      .feed(4).cut().bytes();
  }

  function testHtml(printer) {
    const esc = Billing.guards.escapeHtml;
    return '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Printer test</title>'
      + '<style>body{font:14px Arial,sans-serif;margin:0}h1{font-size:18px}</style></head><body>'
      + '<h1>Tavrin Billing</h1><p>Printer test for <b>' + esc(printer.name) + '</b> (' + esc(printer.paper) + ').</p>'
      + '<p>' + esc(new Date().toLocaleString()) + '</p></body></html>';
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

  function makeJobId(prefix) {
    const rand = Array.from(crypto.getRandomValues(new Uint8Array(6)), (b) => b.toString(36)).join('');
    const id = (String(prefix || 'JOB').replace(/[^0-9A-Za-z]/g, '') + '-' + Date.now().toString(36) + '-' + rand).slice(0, 80);
    return Billing.guards.isValidJobId(id) ? id : 'JOB-' + Date.now().toString(36) + '-' + rand + '-0000000000';
  }

  function send(action, printerId, extra) {
    results.set(printerId, { ok: null, text: 'Waiting for the printer…', at: new Date() });
    paintResults();
    try {
      Billing.status.printer(action, printerId, extra);
    } catch (err) {
      results.set(printerId, { ok: false, text: err.message, at: new Date() });
      paintResults();
      toast(err.message, 'error');
    }
  }

  function printWith(p, bill) {
    const job = makeJobId(bill ? bill.number : 'TEST');
    const extra = { job, config: hostConfig(p) };
    if (p.transport === 'system') {
      extra.html = bill ? Billing.documents.billDocument(bill, 'invoice') : testHtml(p);
    } else {
      extra.data = Billing.bridge.base64FromBytes(bill ? receiptBytes(bill, p.paper) : testBytes(p));
    }
    send('print', p.id, extra);
  }

  function printBill(bill) {
    const p = defaultPrinter();
    if (!p) { toast('No receipt printer set up: opening the print dialog instead.', 'info'); Billing.till.printInvoice(bill); return; }
    printWith(p, bill);
    toast('Receipt ' + bill.number + ' sent to ' + p.name + '.', 'info');
  }

  Billing.bridge.onPrinterResult((evt) => {
    const id = Number(evt.printerId);
    if (id === SCAN_WINDOWS_ID || id === SCAN_BLUETOOTH_ID) {
      devices = evt.ok && evt.result && Array.isArray(evt.result.devices) ? evt.result.devices : [];
      devicesNote = evt.ok ? String((evt.result && evt.result.note) || '') : String(evt.error || 'Search failed.');
    }
    const text = evt.ok ? describe(evt.result) : String(evt.error || 'Failed.');
    results.set(id, { ok: !!evt.ok, text, at: new Date() });
    if (!evt.ok && find(id)) toast(find(id).name + ': ' + text, 'error');
    paintResults();
  });

  function describe(result) {
    if (!result || typeof result !== 'object') return 'Done.';
    if (result.status === 'queued') return 'Queued in Windows (job ' + result.spoolerJob + ').';
    if (result.status === 'sent') return 'Receipt sent to the printer.';
    if (result.status === 'connected') return 'Printer connected.';
    if (result.status === 'dialog-open') return 'Print dialog open.';
    if (Array.isArray(result.devices)) return result.devices.length + ' found.';
    if ('platform' in result) return ['system', 'bluetooth', 'tcp', 'usb'].filter((k) => result[k]).join(', ') + ' supported.';
    return result.note ? result.status + ': ' + result.note : String(result.status || 'Done.');
  }

  // ---------- screen ----------
  function paintResults() {
    for (const el of document.querySelectorAll('[data-result-for]')) {
      const r = results.get(Number(el.dataset.resultFor));
      el.textContent = r ? r.at.toLocaleTimeString() + ' · ' + r.text : '';
      el.className = 'result ' + (r ? (r.ok === null ? 'wait' : r.ok ? 'ok' : 'bad') : '');
    }
    const box = document.getElementById('device-list');
    if (box) box.replaceChildren(...deviceItems());
  }

  function deviceItems() {
    const items = devices.map((d) => h('li', {}, h('b', { text: d.name || d.id }), h('span', { class: 'muted', text: d.note || d.transport }),
      h('button', { type: 'button', class: 'btn small', text: 'Use', onclick: () => useDevice(d) })));
    if (devicesNote) items.push(h('li', { class: 'muted', text: devicesNote }));
    return items;
  }

  function useDevice(d) {
    editingId = editingId || 'new';
    const draft = { name: d.name || d.id, transport: d.transport === 'bluetooth' ? 'bluetooth' : 'windows-raw', target: d.id };
    Billing.ui.render();
    const form = document.getElementById('printer-form');
    if (form) for (const k of Object.keys(draft)) if (form.elements[k]) form.elements[k].value = draft[k];
  }

  function formCard() {
    const p = (editingId && editingId !== 'new' && find(editingId)) || { name: '', transport: 'windows-raw', host: '', port: 9100, target: '', copies: 1, paper: '80', brand: '' };
    const error = h('p', { class: 'field-error' });
    const submit = (e) => {
      e.preventDefault();
      const f = e.target.elements;
      const next = { id: p.id || Math.max(0, ...list().map((x) => x.id)) + 1, name: Billing.guards.cleanText(f.name.value, 40) || 'Printer',
        transport: f.transport.value, host: f.host.value.trim(), port: Number(f.port.value) || 9100, target: f.target.value.trim(),
        copies: Number(f.copies.value), paper: f.paper.value, brand: f.brand.value, showDialog: true, isDefault: !!p.isDefault || !list().length };
      const problem = Billing.guards.checkPrinterConfig(hostConfig(next)) || (next.id >= HOST_ID ? 'Too many printers.' : '');
      if (problem) { error.textContent = problem; return; }
      Billing.store.set('printers', list().filter((x) => x.id !== next.id).concat([next]).sort((a, b) => a.id - b.id));
      editingId = null;
      toast('Printer saved.', 'ok');
      Billing.ui.render();
    };
    return section(p.id ? 'Edit printer' : 'Add printer',
      h('form', { id: 'printer-form', class: 'grid-form', onsubmit: submit },
        field('Name', h('input', { name: 'name', value: p.name, maxlength: 40, placeholder: 'Counter printer' })),
        field('Connection', select(TRANSPORTS, p.transport, { name: 'transport' })),
        field('IP address (network)', h('input', { name: 'host', value: p.host || '', placeholder: '192.168.1.50', inputmode: 'decimal' })),
        field('Port (network)', h('input', { name: 'port', value: String(p.port || 9100), inputmode: 'numeric' })),
        field('Printer / device', h('input', { name: 'target', value: p.target || '', placeholder: 'Use "Find printers" below' })),
        field('Copies', select([1, 2, 3].map((n) => [n, String(n)]), p.copies, { name: 'copies' })),
        field('Paper', select([['58', '58 mm roll'], ['80', '80 mm roll'], ['A4', 'A4 sheet']], p.paper, { name: 'paper' })),
        field('Make', select([['', 'ESC/POS thermal'], ['canon', 'Canon (system print only)']], p.brand, { name: 'brand' })),
        error,
        h('div', { class: 'actions' },
          editingId ? h('button', { type: 'button', class: 'btn', text: 'Cancel', onclick: () => { editingId = null; Billing.ui.render(); } }) : null,
          h('button', { type: 'submit', class: 'btn primary', text: 'Save printer' }))));
  }

  function printerCard(p) {
    return h('li', { class: 'printer' },
      h('div', { class: 'printer-head' }, h('b', { text: p.name }), p.isDefault ? h('span', { class: 'badge', text: 'default' }) : null,
        h('span', { class: 'muted', text: '#' + p.id + ' · ' + p.transport + (p.host ? ' ' + p.host + ':' + p.port : p.target ? ' ' + p.target : '') + ' · ' + p.paper })),
      h('div', { class: 'row-actions' },
        h('button', { type: 'button', class: 'btn small', text: 'Info', onclick: () => send('info', p.id) }),
        h('button', { type: 'button', class: 'btn small', text: 'Connect', onclick: () => send('connect', p.id, { config: hostConfig(p) }) }),
        h('button', { type: 'button', class: 'btn small', text: 'Test print', onclick: () => printWith(p, null) }),
        h('button', { type: 'button', class: 'btn small', text: 'Print last bill', onclick: () => {
          const last = Billing.ops.recentBills(1)[0];
          if (last) printWith(p, last); else toast('No saved bill yet.', 'error');
        } }),
        h('button', { type: 'button', class: 'btn small', text: 'Jobs', onclick: () => send('jobs', p.id) }),
        p.isDefault ? null : h('button', { type: 'button', class: 'btn small', text: 'Make default', onclick: () => { Billing.store.set('printers', list().map((x) => Object.assign({}, x, { isDefault: x.id === p.id }))); Billing.ui.render(); } }),
        h('button', { type: 'button', class: 'btn small', text: 'Edit', onclick: () => { editingId = p.id; Billing.ui.render(); } }),
        h('button', { type: 'button', class: 'btn small danger', text: 'Delete', onclick: () => { if (confirm('Delete printer ' + p.name + '?')) { Billing.store.set('printers', list().filter((x) => x.id !== p.id)); Billing.ui.render(); } } })),
      h('div', { class: 'result', dataset: { resultFor: String(p.id) } }));
  }

  function discoveryCard() {
    return section('Find printers',
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'btn', text: 'Windows printers', onclick: () => send('scan', SCAN_WINDOWS_ID, { transport: 'windows' }) }),
        h('button', { type: 'button', class: 'btn', text: 'Bluetooth printers', onclick: () => send('scan', SCAN_BLUETOOTH_ID, { transport: 'bluetooth' }) }),
        h('button', { type: 'button', class: 'btn', text: 'Printer settings', onclick: () => send('settings', HOST_ID, { kind: 'printing' }) }),
        h('button', { type: 'button', class: 'btn', text: 'Bluetooth settings', onclick: () => send('settings', HOST_ID, { kind: 'bluetooth' }) }),
        h('button', { type: 'button', class: 'btn', text: 'Wi-Fi settings', onclick: () => send('settings', HOST_ID, { kind: 'wifi' }) })),
      h('div', { class: 'result', dataset: { resultFor: String(SCAN_WINDOWS_ID) } }),
      h('div', { class: 'result', dataset: { resultFor: String(SCAN_BLUETOOTH_ID) } }),
      h('div', { class: 'result', dataset: { resultFor: String(HOST_ID) } }),
      h('ul', { id: 'device-list', class: 'device-list' }));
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

  Billing.printers = { list, find, defaultPrinter, hostConfig, receiptBytes, testBytes, makeJobId, printBill, printWith, escpos, asciiText };
})();
