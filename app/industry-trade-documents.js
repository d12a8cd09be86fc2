/* Printable documents (tax invoice, quotation, day report) as complete,
   self-contained HTML: the print view loads nothing else and runs no script,
   so styles are inline and there are no images or external files. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const esc = (v) => Billing.guards.escapeHtml(v);
  const money = (c) => Billing.industry.money(c);

  const STYLE = [
    '@page{size:A4;margin:12mm}',
    'body{font:13px/1.45 "Segoe UI",Arial,sans-serif;color:#111;margin:0}',
    'h1{font-size:20px;margin:0}h2{font-size:15px;margin:18px 0 6px}',
    '.head{display:flex;justify-content:space-between;border-bottom:2px solid #111;padding-bottom:8px;margin-bottom:12px}',
    '.muted{color:#555}.right{text-align:right}.doc{font-size:16px;font-weight:700;text-transform:uppercase;letter-spacing:.05em}',
    'table{width:100%;border-collapse:collapse;margin-top:8px}th,td{padding:5px 6px;border-bottom:1px solid #ccc;vertical-align:top}',
    'th{background:#f1f1f1;text-align:left;font-size:12px}td.num,th.num{text-align:right;white-space:nowrap}',
    '.totals{width:45%;margin-left:auto}.totals td{border:0;padding:3px 6px}.grand td{font-size:16px;font-weight:700;border-top:2px solid #111}',
    '.note{font-size:11px;color:#444}.foot{margin-top:28px;text-align:center;font-size:12px;color:#444}',
  ].join('');

  // The same bill on an 80 mm roll: one narrow column, the page as long as the roll allows.
  const ROLL_STYLE = [
    '@page{size:80mm 297mm;margin:3mm}',
    'body{font:11px/1.35 "Segoe UI",Arial,sans-serif;width:74mm}h1{font-size:14px}',
    '.head{display:block;border-bottom:1px dashed #111;padding-bottom:4px;margin-bottom:6px}.head .right{text-align:left}',
    '.doc{font-size:12px}th,td{padding:2px 2px;font-size:10px}.totals{width:100%}.grand td{font-size:13px}',
    '.foot{margin-top:10px}',
  ].join('');

  function page(title, body, paper) {
    const style = STYLE + (paper === '80' ? ROLL_STYLE : '');
    return '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>' + esc(title) + '</title><style>' + style + '</style></head><body>' + body + '</body></html>';
  }

  function header(settings, docLabel, rightHtml) {
    return '<div class="head"><div><h1>' + esc(settings.businessName) + '</h1>'
      + (settings.address ? '<div class="muted">' + esc(settings.address) + '</div>' : '')
      + (settings.phone ? '<div class="muted">Phone ' + esc(settings.phone) + '</div>' : '')
      + (settings.taxId ? '<div class="muted">Tax ID ' + esc(settings.taxId) + '</div>' : '')
      + '</div><div class="right"><div class="doc">' + esc(docLabel) + '</div>' + rightHtml + '</div></div>';
  }

  // paper: '80' for an 80 mm roll, anything else A4.
  function billDocument(bill, kind, paper) {
    const settings = Billing.store.get('settings');
    const isQuote = kind === 'quotation';
    const t = bill.totals || Billing.industry.computeTotals(bill);
    const when = new Date(bill.finishedAt || Date.now());
    const right = '<div>' + (isQuote ? 'Quotation' : 'Bill') + ' no. <b>' + esc(bill.number || 'DRAFT') + '</b></div>'
      + '<div>' + esc(when.toLocaleDateString()) + ' ' + esc(when.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' })) + '</div>'
      + (isQuote ? '<div class="muted">Valid for 15 days</div>' : '');
    const extras = [].concat(...Billing.industry.run(bill.trade, 'receiptLines', Object.assign({}, bill, { totals: t })));
    const fields = [];
    if (bill.fields && bill.fields.customer) fields.push(['Customer', bill.fields.customer]);
    if (bill.fields && bill.fields.customerPhone) fields.push(['Phone', bill.fields.customerPhone]);
    const info = fields.concat(extras).map((r) => '<div><span class="muted">' + esc(r[0]) + ':</span> ' + esc(r[1]) + '</div>').join('');
    const rows = bill.lines.map((l, i) => {
      const detail = Billing.industry.run(bill.trade, 'receiptLineDetail', l).filter(Boolean).join(' ');
      return '<tr><td>' + (i + 1) + '</td><td>' + esc(l.name) + (detail ? '<div class="note">' + esc(detail.trim()) + '</div>' : '') + '</td>'
        + '<td class="num">' + esc(l.qty) + ' ' + esc(l.unit) + '</td><td class="num">' + money(Math.round(l.price * 100)) + '</td>'
        + '<td class="num">' + esc(l.taxRate) + '%</td><td class="num">' + money(t.lineNets[i]) + '</td></tr>';
    }).join('');
    const totalRows = [['Subtotal', t.subtotal]];
    if (t.discount) totalRows.push(['Discount', -t.discount]);
    totalRows.push(['Tax', t.tax]);
    for (const e of t.extras) totalRows.push([e.label, e.amount]);
    if (t.roundOff) totalRows.push(['Round off', t.roundOff]);
    const pay = bill.payment && !isQuote ? '<p>Paid by <b>' + esc(String(bill.payment.method || 'cash').toUpperCase()) + '</b>'
      + (bill.payment.reference ? ' (ref. ' + esc(bill.payment.reference) + ')' : '') + '</p>' : '';
    const body = header(settings, isQuote ? 'Quotation' : 'Tax invoice', right)
      + info
      + '<table><thead><tr><th>#</th><th>Item</th><th class="num">Qty</th><th class="num">Rate</th><th class="num">Tax</th><th class="num">Amount</th></tr></thead><tbody>' + rows + '</tbody></table>'
      + '<table class="totals">' + totalRows.map((r) => '<tr><td>' + esc(r[0]) + '</td><td class="num">' + money(r[1]) + '</td></tr>').join('')
      + '<tr class="grand"><td>Total</td><td class="num">' + money(t.grand) + '</td></tr></table>'
      + pay + '<div class="foot">' + esc(settings.footer || '') + '<br>Prepared with Tavrin Billing</div>';
    return page((isQuote ? 'Quotation ' : 'Invoice ') + (bill.number || ''), body, paper);
  }

  function dayReport(summary) {
    const settings = Billing.store.get('settings');
    const methodRows = Object.keys(summary.byMethod).map((m) => '<tr><td>' + esc(m.toUpperCase()) + '</td><td class="num">' + money(summary.byMethod[m]) + '</td></tr>').join('');
    const staffRows = Object.keys(summary.byStaff).map((s) => '<tr><td>' + esc(s) + '</td><td class="num">' + money(summary.byStaff[s]) + '</td></tr>').join('');
    const itemRows = summary.topItems.map((i) => '<tr><td>' + esc(i.name) + '</td><td class="num">' + esc(i.qty) + ' ' + esc(i.unit) + '</td><td class="num">' + money(i.amount) + '</td></tr>').join('');
    const body = header(settings, 'Day report', '<div>' + esc(summary.date) + '</div>')
      + '<table class="totals"><tr><td>Bills</td><td class="num">' + summary.count + '</td></tr>'
      + '<tr><td>Discounts</td><td class="num">' + money(summary.discount) + '</td></tr>'
      + '<tr><td>Tax collected</td><td class="num">' + money(summary.tax) + '</td></tr>'
      + '<tr class="grand"><td>Takings</td><td class="num">' + money(summary.gross) + '</td></tr></table>'
      + '<h2>By payment method</h2><table>' + methodRows + '</table>'
      + '<h2>By staff</h2><table>' + (staffRows || '<tr><td class="muted">No bills</td></tr>') + '</table>'
      + '<h2>Top items</h2><table><thead><tr><th>Item</th><th class="num">Qty</th><th class="num">Amount</th></tr></thead><tbody>' + itemRows + '</tbody></table>';
    return page('Day report ' + summary.date, body);
  }

  Billing.documents = { billDocument, dayReport };
})();
