/* Hair and beauty salon: services by the session plus a shelf of retail
   products; memberships earn a discount on services only. */
(function () {
  'use strict';
  const Billing = window.Billing;

  const MEMBER_DISCOUNT_PERCENT = 10;

  Billing.industry.register({
    id: 'salon',
    label: 'Salon & spa',
    icon: '✂️',
    taxRate: 18,
    fractionalUnits: [],
    catalogue: [
      { name: 'Haircut (men)', price: 200, unit: 'service', category: 'Hair', minutes: 30 },
      { name: 'Haircut (women)', price: 450, unit: 'service', category: 'Hair', minutes: 45 },
      { name: 'Beard trim', price: 100, unit: 'service', category: 'Hair', minutes: 15 },
      { name: 'Hair colour (global)', price: 1800, unit: 'service', category: 'Hair', minutes: 90 },
      { name: 'Hair spa', price: 900, unit: 'service', category: 'Hair', minutes: 60 },
      { name: 'Facial (classic)', price: 800, unit: 'service', category: 'Skin', minutes: 50 },
      { name: 'Threading (eyebrows)', price: 50, unit: 'service', category: 'Skin', minutes: 10 },
      { name: 'Manicure', price: 500, unit: 'service', category: 'Hands & feet', minutes: 40 },
      { name: 'Pedicure', price: 650, unit: 'service', category: 'Hands & feet', minutes: 50 },
      { name: 'Head massage', price: 300, unit: 'service', category: 'Spa', minutes: 20 },
      { name: 'Shampoo 200 ml', price: 420, unit: 'pc', category: 'Retail' },
      { name: 'Hair serum 50 ml', price: 380, unit: 'pc', category: 'Retail' },
    ],
  });

  Billing.industry.touch('salon', {
    adjustTotals(totals, bill) {
      if (!bill.fields.member) return;
      const services = bill.lines.reduce((s, l, i) => s + (l.unit === 'service' ? totals.lineNets[i] : 0), 0);
      if (services > 0) totals.extras.push({ label: 'Member discount ' + MEMBER_DISCOUNT_PERCENT + '%', amount: -Math.round(services * MEMBER_DISCOUNT_PERCENT / 100) });
    },
  });
})();
