/* Sweet shop and bakery: sweets are weighed, cakes are made to order with a
   message and a pick-up date, and an advance is often paid at booking. */
(function () {
  'use strict';
  const Billing = window.Billing;

  Billing.industry.register({
    id: 'specialty',
    label: 'Sweets & bakery',
    icon: '🍰',
    taxRate: 5,
    fractionalUnits: ['kg'],
    catalogue: [
      { name: 'Kaju katli', price: 1100, unit: 'kg', category: 'Sweets' },
      { name: 'Motichoor laddu', price: 520, unit: 'kg', category: 'Sweets' },
      { name: 'Rasgulla', price: 360, unit: 'kg', category: 'Sweets' },
      { name: 'Soan papdi', price: 400, unit: 'kg', category: 'Sweets' },
      { name: 'Mixture namkeen', price: 320, unit: 'kg', taxRate: 12, category: 'Namkeen' },
      { name: 'Bhujia', price: 300, unit: 'kg', taxRate: 12, category: 'Namkeen' },
      { name: 'Black forest cake', price: 750, unit: 'kg', taxRate: 18, category: 'Cakes', madeToOrder: true },
      { name: 'Pineapple cake', price: 650, unit: 'kg', taxRate: 18, category: 'Cakes', madeToOrder: true },
      { name: 'Chocolate truffle cake', price: 900, unit: 'kg', taxRate: 18, category: 'Cakes', madeToOrder: true },
      { name: 'Veg puff', price: 25, unit: 'pc', taxRate: 18, category: 'Bakery' },
      { name: 'Bread loaf', price: 45, unit: 'pc', taxRate: 0, category: 'Bakery' },
      { name: 'Cookies 200 g', price: 90, unit: 'pc', taxRate: 18, category: 'Bakery' },
    ],
  });

  Billing.industry.touch('specialty', {
    onAddLine(line, item) {
      line.madeToOrder = !!item.madeToOrder;
      // Counters weigh sweets in quarter kilos; start there rather than a full kilo.
      if (item.unit === 'kg' && !item.madeToOrder) { line.qty = 0.25; line.step = 0.25; }
    },
    validate(bill) {
      const order = bill.lines.some((l) => l.madeToOrder);
      if (order && !bill.fields.pickup) return ['Cakes are made to order: enter the pick-up date.'];
      return [];
    },
  });
})();
