/* Small restaurant or cafe: dishes by the plate, a service charge on dine-in
   bills, and a kitchen order ticket for every table. */
(function () {
  'use strict';
  const Billing = window.Billing;

  const SERVICE_CHARGE_PERCENT = 5;

  Billing.industry.register({
    id: 'restaurant',
    label: 'Restaurant & cafe',
    icon: '🍽️',
    taxRate: 5,
    fractionalUnits: [],
    catalogue: [
      { name: 'Masala dosa', price: 90, unit: 'plate', category: 'Breakfast', veg: true },
      { name: 'Idli vada', price: 70, unit: 'plate', category: 'Breakfast', veg: true },
      { name: 'Poha', price: 50, unit: 'plate', category: 'Breakfast', veg: true },
      { name: 'Veg thali', price: 180, unit: 'plate', category: 'Meals', veg: true },
      { name: 'Chicken biryani', price: 240, unit: 'plate', category: 'Meals' },
      { name: 'Paneer butter masala', price: 210, unit: 'plate', category: 'Curries', veg: true },
      { name: 'Dal tadka', price: 150, unit: 'plate', category: 'Curries', veg: true },
      { name: 'Butter naan', price: 45, unit: 'pc', category: 'Breads', veg: true },
      { name: 'Tandoori roti', price: 25, unit: 'pc', category: 'Breads', veg: true },
      { name: 'Masala chai', price: 25, unit: 'cup', category: 'Drinks', veg: true },
      { name: 'Filter coffee', price: 35, unit: 'cup', category: 'Drinks', veg: true },
      { name: 'Fresh lime soda', price: 60, unit: 'glass', category: 'Drinks', veg: true },
      { name: 'Gulab jamun (2 pcs)', price: 60, unit: 'plate', category: 'Desserts', veg: true },
      { name: 'Mineral water 1 l', price: 20, unit: 'pc', taxRate: 18, category: 'Drinks', veg: true },
    ],
  });

  Billing.industry.touch('restaurant', {
    adjustTotals(totals, bill) {
      // Takeaway and delivery orders do not pay for table service.
      if ((bill.fields.orderType || 'dine-in') !== 'dine-in' || !totals.taxable) return;
      const amount = Math.round(totals.taxable * SERVICE_CHARGE_PERCENT / 100);
      totals.extras.push({ label: 'Service charge ' + SERVICE_CHARGE_PERCENT + '%', amount });
    },
  });
})();
