/* ESC/POS receipts: a small command builder, the bill receipt and the
   sample receipt that the Printers screen prints. The host never looks
   inside these bytes; it only delivers them. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const I = Billing.industry;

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
      raw(...b) { for (const x of b) bytes.push(x); return api; },
      text(t) { for (const ch of asciiText(t)) bytes.push(ch.charCodeAt(0)); return api; },
      line(t) { return api.text((t || '') + '\n'); },
      align(a) { return api.raw(ESC, 0x61, a === 'center' ? 1 : a === 'right' ? 2 : 0); },
      bold(on) { return api.raw(ESC, 0x45, on ? 1 : 0); },
      size(big) { return api.raw(GS, 0x21, big ? 0x11 : 0x00); },
      feed(n) { return api.raw(ESC, 0x64, n || 1); },
      cut() { return api.raw(GS, 0x56, 66, 3); },
      // Code 128, code set B, human-readable text below; printable ASCII only.
      barcode(value) {
        const data = asciiText(value).replace(/[{\n]/g, '').slice(0, 40);
        api.raw(GS, 0x68, 60, GS, 0x77, 2, GS, 0x48, 2, GS, 0x6b, 73, data.length + 2, 0x7b, 0x42);
        return api.text(data);
      },
      // A raster image: rows of widthBytes bytes, most significant bit leftmost.
      image(img) {
        api.raw(GS, 0x76, 0x30, 0, img.widthBytes & 0xff, img.widthBytes >> 8, img.height & 0xff, img.height >> 8);
        for (const b of img.data) bytes.push(b);
        return api;
      },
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

  function columnsFor(paper) { return paper === '80' ? 48 : 32; }

  function receiptBytes(bill, paper) {
    const W = columnsFor(paper);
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

  // The app's mark (the header logo) as a size x size raster: a rounded
  // square with the letter and dot cut out of it.
  function logoImage(size) {
    const n = size || 64;
    const k = 32 / n;
    const widthBytes = Math.ceil(n / 8);
    const data = new Uint8Array(widthBytes * n);
    const strokes = [[10, 10, 22, 10], [16, 10, 16, 23], [11, 17, 16, 17]];
    const nearSegment = (x, y, s) => {
      const [ax, ay, bx, by] = s;
      const dx = bx - ax, dy = by - ay;
      const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
      return Math.hypot(x - ax - t * dx, y - ay - t * dy) <= 1.3;
    };
    for (let row = 0; row < n; row++) {
      for (let col = 0; col < n; col++) {
        const x = (col + 0.5) * k, y = (row + 0.5) * k;
        const cx = Math.min(Math.max(x, 10), 22), cy = Math.min(Math.max(y, 10), 22);
        const inSquare = Math.hypot(x - cx, y - cy) <= 7 && x >= 3 && x <= 29 && y >= 3 && y <= 29;
        const cutOut = strokes.some((s) => nearSegment(x, y, s)) || Math.hypot(x - 21.5, y - 20.5) <= 2.2;
        if (inSquare && !cutOut) data[row * widthBytes + (col >> 3)] |= 0x80 >> (col & 7);
      }
    }
    return { widthBytes, height: n, data };
  }

  // What "Print sample receipt" sends: enough of everything (logo, sizes,
  // alignment, a barcode, a cut) to show what this printer can do.
  function sampleReceiptBytes(printer, job, printedAt) {
    const W = columnsFor(printer.paper);
    const s = Billing.store.get('settings');
    const m = (c) => asciiText(I.money(c, s.currency));
    const rule = '-'.repeat(W);
    const items = [['Masala tea 250 g', 2, 12000], ['Notebook A5', 1, 4550]];
    const total = items.reduce((sum, it) => sum + it[1] * it[2], 0);
    const where = printer.transport === 'tcp' ? printer.host + ':' + printer.port : printer.target || printer.transport;
    const p = escpos().align('center').image(logoImage(64)).feed(1)
      .bold(true).size(true).line(s.businessName || 'Tavrin Billing').size(false).bold(false)
      .line('Sample receipt').align('left').line(rule)
      .line(pair('Printer', printer.name, W)).line(pair('Connection', printer.transport, W))
      .line(pair(printer.transport === 'tcp' ? 'Address' : 'Device', where, W))
      .line(pair('Paper', printer.paper + ' mm', W)).line(pair('Printed', printedAt, W)).line(rule);
    items.forEach(([name, qty, price]) => p.line(name).line(pair('  ' + qty + ' x ' + m(price), m(qty * price), W)));
    p.line(rule).bold(true).size(true).line(pair('TOTAL', m(total), W / 2)).size(false).bold(false)
      .line('0123456789 ABCDEFGHIJ abcdefghij').align('center').feed(1)
      .barcode(job.slice(0, 12)).line('Job').line(job).feed(1)
      .line('Printing works.');
    return p.feed(4).cut().bytes();
  }

  Billing.receipts = { escpos, asciiText, pair, wrap, columnsFor, receiptBytes, sampleReceiptBytes, logoImage };
})();
