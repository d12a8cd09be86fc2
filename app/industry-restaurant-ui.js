/* Restaurant touches: table number and covers for dine-in, order type, a
   cooking note per dish, and the veg mark shown on the menu tiles. */
(function () {
  'use strict';
  const Billing = window.Billing;

  Billing.industry.touch('restaurant', {
    billFields: [
      { key: 'orderType', label: 'Order', type: 'select', options: [['dine-in', 'Dine-in'], ['takeaway', 'Takeaway'], ['delivery', 'Delivery']] },
      { key: 'table', label: 'Table no.', placeholder: 'e.g. 4',
        validate: (v) => (/^[A-Za-z]?\d{1,3}$/.test(String(v).trim()) ? '' : 'Table like 4 or T12.') },
      { key: 'covers', label: 'Guests', placeholder: '2', type: 'number',
        validate: (v) => (/^\d{1,2}$/.test(String(v)) && Number(v) > 0 ? '' : 'Guests: 1 to 99.') },
      { key: 'waiter', label: 'Waiter', type: 'staff' },
    ],
    lineFields: [
      { key: 'note', label: 'Kitchen note', placeholder: 'less spicy, no onion', max: 40 },
    ],
    tileBadge(item) {
      return item.veg ? 'Veg' : 'Non-veg';
    },
    validate(bill) {
      const type = bill.fields.orderType || 'dine-in';
      return type === 'dine-in' && !String(bill.fields.table || '').trim() ? ['Dine-in bills need a table number.'] : [];
    },
    receiptLines(bill) {
      const type = bill.fields.orderType || 'dine-in';
      const rows = [['Order', type === 'dine-in' ? 'Dine-in' : type === 'takeaway' ? 'Takeaway' : 'Delivery']];
      if (bill.fields.table) rows.push(['Table', bill.fields.table]);
      if (bill.fields.covers) rows.push(['Guests', bill.fields.covers]);
      return rows;
    },
    receiptLineDetail(line) {
      return line.extras && line.extras.note ? '  * ' + line.extras.note : '';
    },
  });
})();
