/* Sweets and bakery touches: quick weight buttons for the scale-side counter,
   the message to pipe on a cake, and the pick-up date for orders. */
(function () {
  'use strict';
  const Billing = window.Billing;

  const WEIGHTS = [0.25, 0.5, 1];

  function checkPickup(value) {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(String(value))) return 'Pick-up date as YYYY-MM-DD.';
    const today = new Date().toISOString().slice(0, 10);
    return value < today ? 'The pick-up date is already past.' : '';
  }

  Billing.industry.touch('specialty', {
    billFields: [
      { key: 'pickup', label: 'Pick-up date', type: 'date', validate: checkPickup },
      { key: 'advance', label: 'Advance paid', placeholder: '0', type: 'number',
        validate: (v) => (Number.isFinite(Billing.guards.parseAmount(v)) && Number(v) >= 0 ? '' : 'Enter the advance as an amount.') },
    ],
    lineFields: [
      { key: 'message', label: 'Message on cake', placeholder: 'Happy Birthday Asha', max: 30,
        applies: (line) => !!line.madeToOrder },
    ],
    // Rendered by the till next to the quantity of weighed items.
    quickQuantities(line) {
      return line.unit === 'kg' ? WEIGHTS : null;
    },
    tileBadge(item) {
      return item.madeToOrder ? 'Order' : item.unit === 'kg' ? 'per kg' : '';
    },
    receiptLines(bill) {
      const rows = [];
      if (bill.fields.pickup) rows.push(['Pick-up', bill.fields.pickup]);
      const advance = Billing.guards.parseAmount(bill.fields.advance || '');
      if (advance > 0) {
        const grand = (bill.totals || Billing.industry.computeTotals(bill)).grand;
        rows.push(['Advance paid', Billing.industry.money(Math.round(advance * 100))]);
        rows.push(['Balance on pick-up', Billing.industry.money(Math.max(0, grand - Math.round(advance * 100)))]);
      }
      return rows;
    },
    receiptLineDetail(line) {
      return line.extras && line.extras.message ? '  Message: "' + line.extras.message + '"' : '';
    },
  });
})();
