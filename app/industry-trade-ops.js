/* Day-end figures: what the counter took, by payment method and by staff,
   and which items sold, for the owner's closing check of the cash drawer. */
(function () {
  'use strict';
  const Billing = window.Billing;

  function localDate(iso) {
    const d = new Date(iso);
    return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
  }

  function today() { return localDate(new Date().toISOString()); }

  function billsOn(date) {
    return Billing.store.get('invoices').filter((b) => b.docType !== 'quotation' && localDate(b.finishedAt) === date);
  }

  function summary(date) {
    const day = date || today();
    const bills = billsOn(day);
    const out = {
      date: day, count: bills.length, gross: 0, tax: 0, discount: 0,
      byMethod: { cash: 0, card: 0, upi: 0 }, byStaff: {}, items: {}, cashInDrawer: 0,
    };
    for (const b of bills) {
      const t = b.totals || Billing.industry.computeTotals(b);
      out.gross += t.grand;
      out.tax += t.tax;
      out.discount += t.discount;
      const method = (b.payment && b.payment.method) || 'cash';
      out.byMethod[method] = (out.byMethod[method] || 0) + t.grand;
      const who = Billing.staff.nameOf(b.staffId) || 'Counter';
      out.byStaff[who] = (out.byStaff[who] || 0) + t.grand;
      b.lines.forEach((l, i) => {
        const row = out.items[l.name] || (out.items[l.name] = { name: l.name, qty: 0, amount: 0, unit: l.unit });
        row.qty = Billing.guards.round2(row.qty + Number(l.qty));
        row.amount += t.lineNets ? t.lineNets[i] : Math.round(l.price * 100 * l.qty);
      });
    }
    out.cashInDrawer = out.byMethod.cash;
    out.topItems = Object.values(out.items).sort((a, b) => b.amount - a.amount).slice(0, 10);
    out.average = out.count ? Math.round(out.gross / out.count) : 0;
    return out;
  }

  function recentBills(limit) {
    return Billing.store.get('invoices').slice().sort((a, b) => (a.finishedAt < b.finishedAt ? 1 : -1)).slice(0, limit || 50);
  }

  function findBill(number) {
    return Billing.store.get('invoices').find((b) => b.number === number) || null;
  }

  // CSV for the accountant; formula-looking cells are quoted with a leading
  // apostrophe so spreadsheet programs do not execute them.
  function billsCsv(bills) {
    const cell = (v) => {
      let s = String(v == null ? '' : v);
      if (/^[=+\-@]/.test(s)) s = "'" + s;
      return /[",\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
    };
    const rows = [['Bill', 'Date', 'Customer', 'Items', 'Subtotal', 'Discount', 'Tax', 'Total', 'Payment', 'Staff']];
    for (const b of bills) {
      const t = b.totals || Billing.industry.computeTotals(b);
      rows.push([b.number, b.finishedAt, (b.fields && b.fields.customer) || '', b.lines.length,
        (t.subtotal / 100).toFixed(2), (t.discount / 100).toFixed(2), (t.tax / 100).toFixed(2), (t.grand / 100).toFixed(2),
        (b.payment && b.payment.method) || 'cash', Billing.staff.nameOf(b.staffId)]);
    }
    return rows.map((r) => r.map(cell).join(',')).join('\r\n') + '\r\n';
  }

  // The day's bills as they are stored, for another program or a later import.
  function billsJson(bills, date) {
    return JSON.stringify({ format: 'tavrin-billing-bills', version: 1, date, exportedAt: new Date().toISOString(), bills }, null, 2) + '\n';
  }

  Billing.ops = { today, localDate, billsOn, summary, recentBills, findBill, billsCsv, billsJson };
})();
