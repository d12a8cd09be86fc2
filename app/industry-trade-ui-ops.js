/* Bills screen: the day's takings for the closing check, and the list of
   saved bills with reprint, A4 and 80 mm invoice and export (CSV, JSON) actions. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h, field, section, toast } = Billing.ui;
  const I = Billing.industry;

  let day = '';

  function saveFile(name, text, mime) {
    return Billing.status.request('saveDocument', { name, base64: Billing.bridge.base64FromText(text), mime }, { timeoutMs: 300000 })
      .then((r) => toast(r && r.cancelled ? 'Save cancelled.' : 'Saved ' + name + '.', 'ok'), (err) => toast(err.message, 'error'));
  }

  function stat(label, value) {
    return h('div', { class: 'stat' }, h('span', { text: label }), h('b', { text: value }));
  }

  function summaryCard() {
    const s = Billing.ops.summary(day);
    const picker = h('input', { type: 'date', value: s.date, 'aria-label': 'Day' });
    picker.addEventListener('change', () => { day = picker.value; Billing.ui.render(); });
    return section('Day summary',
      h('div', { class: 'toolbar' }, field('Day', picker),
        h('button', { type: 'button', class: 'btn', text: 'Print day report', disabled: !s.count,
          onclick: () => Billing.status.request('printDocument', { html: Billing.documents.dayReport(s) }).then(() => toast('Day report sent to print.', 'ok'), (e) => toast(e.message, 'error')) }),
        h('button', { type: 'button', class: 'btn', text: 'Export bills (CSV)', disabled: !s.count,
          onclick: () => saveFile('TavrinBilling-bills-' + s.date + '.csv', Billing.ops.billsCsv(Billing.ops.billsOn(s.date)), 'text/csv') }),
        h('button', { type: 'button', class: 'btn', text: 'Export bills (JSON)', disabled: !s.count,
          onclick: () => saveFile('TavrinBilling-bills-' + s.date + '.json', Billing.ops.billsJson(Billing.ops.billsOn(s.date), s.date), 'application/json') })),
      h('div', { class: 'stats' },
        stat('Bills', String(s.count)), stat('Takings', I.money(s.gross)), stat('Average bill', I.money(s.average)),
        stat('Cash in drawer', I.money(s.byMethod.cash)), stat('Card', I.money(s.byMethod.card)), stat('UPI', I.money(s.byMethod.upi)),
        stat('Tax collected', I.money(s.tax)), stat('Discounts', I.money(s.discount))),
      s.topItems.length ? h('div', { class: 'table-wrap' }, h('table', { class: 'data' },
        h('thead', {}, h('tr', {}, h('th', { text: 'Top items' }), h('th', { class: 'num', text: 'Qty' }), h('th', { class: 'num', text: 'Amount' }))),
        h('tbody', {}, s.topItems.map((i) => h('tr', {}, h('td', { text: i.name }), h('td', { class: 'num', text: i.qty + ' ' + i.unit }), h('td', { class: 'num', text: I.money(i.amount) })))))) : null);
  }

  function billRow(b) {
    const t = b.totals || I.computeTotals(b);
    return h('tr', {},
      h('td', {}, h('b', { text: b.number }), b.demo ? h('span', { class: 'badge', text: 'demo' }) : null),
      h('td', { text: Billing.ui.dateTime(b.finishedAt) }),
      h('td', { text: (b.fields && (b.fields.customer || b.fields.vehicle || b.fields.table || b.fields.patient)) || '—' }),
      h('td', { text: String((b.payment && b.payment.method) || 'cash').toUpperCase() }),
      h('td', { class: 'num', text: I.money(t.grand) }),
      h('td', { class: 'row-actions' },
        h('button', { type: 'button', class: 'btn small', text: 'Receipt', onclick: () => Billing.printers.printBill(b) }),
        h('button', { type: 'button', class: 'btn small', text: 'A4', onclick: () => Billing.till.printInvoice(b) }),
        h('button', { type: 'button', class: 'btn small', text: '80 mm', title: 'Print this bill on an 80 mm roll', onclick: () => Billing.till.printInvoice(b, '80') }),
        h('button', { type: 'button', class: 'btn small', text: 'Save', onclick: () => saveFile('Invoice-' + b.number + '.html', Billing.documents.billDocument(b, 'invoice'), 'text/html') })));
  }

  function billsCard() {
    const bills = Billing.ops.recentBills(100);
    return section('Saved bills',
      bills.length ? h('div', { class: 'table-wrap' }, h('table', { class: 'data' },
        h('thead', {}, h('tr', {}, ['Bill', 'Date', 'Customer', 'Paid by', 'Total', ''].map((t) => h('th', { text: t })))),
        h('tbody', {}, bills.map(billRow))))
        : h('p', { class: 'muted', text: 'No bills yet. Finished bills appear here.' }));
  }

  Billing.ui.screen('bills', {
    title: 'Bills',
    render(host) { host.append(h('div', { class: 'page' }, summaryCard(), billsCard())); },
  });

  Billing.opsUi = { saveFile };
})();
