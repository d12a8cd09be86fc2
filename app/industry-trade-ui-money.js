/* Payment part of the bill: cash with change due, card, or UPI. The change
   is shown live because the cashier reads it out while counting notes. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h, field } = Billing.ui;
  const G = Billing.guards;

  const METHODS = [['cash', 'Cash'], ['card', 'Card'], ['upi', 'UPI']];
  const QUICK_NOTES = [100, 200, 500, 2000];

  function tenderedCents(bill) {
    const n = G.parseAmount(bill.payment.tendered);
    return Number.isFinite(n) ? Math.round(n * 100) : NaN;
  }

  function changeText(bill, totals) {
    const paid = tenderedCents(bill);
    if (!bill.payment.tendered || !Number.isFinite(paid)) return '';
    const diff = paid - totals.grand;
    return diff >= 0 ? 'Change to return: ' + Billing.industry.money(diff) : 'Still to pay: ' + Billing.industry.money(-diff);
  }

  function renderPanel(bill, totals) {
    bill.payment = Object.assign({ method: 'cash', tendered: '', reference: '' }, bill.payment);
    const pay = bill.payment;
    const change = h('output', { class: 'change', text: changeText(bill, totals) });
    const save = () => { Billing.trade.saveBill(bill); change.textContent = changeText(bill, totals); };

    const methods = h('div', { class: 'segmented', role: 'radiogroup', 'aria-label': 'Payment method' }, METHODS.map((m) => h('button', {
      type: 'button', role: 'radio', 'aria-checked': String(pay.method === m[0]), class: pay.method === m[0] ? 'active' : '', text: m[1],
      onclick: () => { pay.method = m[0]; pay.tendered = ''; pay.reference = ''; Billing.trade.saveBill(bill); Billing.till.paintBill(); },
    })));

    let detail;
    if (pay.method === 'cash') {
      const input = h('input', { type: 'text', inputmode: 'decimal', placeholder: 'Amount received', value: pay.tendered, 'aria-label': 'Cash received' });
      input.addEventListener('input', () => { pay.tendered = input.value; save(); });
      const notes = QUICK_NOTES.filter((n) => n * 100 >= totals.grand).slice(0, 3);
      detail = h('div', { class: 'pay-detail' }, field('Cash received', input),
        h('div', { class: 'quick' }, h('button', { type: 'button', class: 'chip', text: 'Exact', onclick: () => { pay.tendered = (totals.grand / 100).toFixed(2); input.value = pay.tendered; save(); } }),
          notes.map((n) => h('button', { type: 'button', class: 'chip', text: String(n), onclick: () => { pay.tendered = String(n); input.value = pay.tendered; save(); } }))),
        change);
    } else {
      const label = pay.method === 'card' ? 'Card last 4 digits' : 'UPI reference';
      const input = h('input', { type: 'text', inputmode: 'numeric', placeholder: 'Optional', value: pay.reference, maxlength: pay.method === 'card' ? 4 : 22, 'aria-label': label });
      input.addEventListener('input', () => { pay.reference = input.value.trim(); Billing.trade.saveBill(bill); });
      detail = h('div', { class: 'pay-detail' }, field(label, input));
    }
    return h('div', { class: 'payment' }, methods, detail);
  }

  function validate(bill, totals) {
    const pay = bill.payment || {};
    if (!METHODS.some((m) => m[0] === pay.method)) return ['Choose how the customer paid.'];
    if (pay.method === 'cash' && pay.tendered) {
      const paid = tenderedCents(bill);
      if (!Number.isFinite(paid)) return ['Cash received must be an amount.'];
      if (paid < totals.grand) return ['Cash received is less than the bill total.'];
    }
    if (pay.method === 'card' && pay.reference && !/^\d{4}$/.test(pay.reference)) return ['Card: enter exactly the last 4 digits.'];
    if (pay.method === 'upi' && pay.reference && !/^[A-Za-z0-9]{6,22}$/.test(pay.reference)) return ['UPI reference: 6 to 22 letters or digits.'];
    return [];
  }

  Billing.money = { METHODS, renderPanel, validate, changeText };
})();
