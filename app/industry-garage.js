/* Two-wheeler and car workshop: parts are sold by the piece, labour by the job. */
(function () {
  'use strict';
  const Billing = window.Billing;

  Billing.industry.register({
    id: 'garage',
    label: 'Garage & workshop',
    icon: '🔧',
    taxRate: 18,
    fractionalUnits: ['l', 'hr'],
    catalogue: [
      { name: 'General service (bike)', price: 450, unit: 'job', category: 'Labour' },
      { name: 'General service (car)', price: 1800, unit: 'job', category: 'Labour' },
      { name: 'Wheel alignment', price: 600, unit: 'job', category: 'Labour' },
      { name: 'Wheel balancing (per wheel)', price: 150, unit: 'job', category: 'Labour' },
      { name: 'Labour charge', price: 350, unit: 'hr', category: 'Labour' },
      { name: 'Engine oil 20W-40', price: 380, unit: 'l', taxRate: 28, category: 'Oils' },
      { name: 'Engine oil 5W-30 (car)', price: 720, unit: 'l', taxRate: 28, category: 'Oils' },
      { name: 'Coolant', price: 290, unit: 'l', category: 'Oils' },
      { name: 'Oil filter', price: 220, category: 'Parts' },
      { name: 'Air filter', price: 340, category: 'Parts' },
      { name: 'Brake pads (front set)', price: 1250, category: 'Parts' },
      { name: 'Spark plug', price: 180, category: 'Parts' },
      { name: 'Battery 35 Ah', price: 4200, taxRate: 28, category: 'Parts', warrantyMonths: 24 },
      { name: 'Wiper blade', price: 260, category: 'Parts' },
      { name: 'Car wash', price: 300, unit: 'job', category: 'Labour' },
    ],
  });

  // Workshops quote parts and labour separately; showing both shares on
  // the receipt answers the customer's usual question at the counter.
  function isLabour(line) { return line.unit === 'job' || line.unit === 'hr'; }

  Billing.industry.touch('garage', {
    receiptLines(bill) {
      const totals = bill.totals || Billing.industry.computeTotals(bill);
      let labour = 0;
      let parts = 0;
      bill.lines.forEach((l, i) => { if (isLabour(l)) labour += totals.lineNets[i]; else parts += totals.lineNets[i]; });
      return [['Parts', Billing.industry.money(parts)], ['Labour', Billing.industry.money(labour)]];
    },
  });
})();
