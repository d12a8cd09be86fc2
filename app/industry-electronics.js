/* Mobile and electronics store: costly items carry a serial or IMEI number
   and a warranty period that the customer needs on the bill for claims. */
(function () {
  'use strict';
  const Billing = window.Billing;

  Billing.industry.register({
    id: 'electronics',
    label: 'Mobiles & electronics',
    icon: '📱',
    taxRate: 18,
    fractionalUnits: ['m'],
    catalogue: [
      { name: 'Smartphone 128 GB', price: 14999, category: 'Mobiles', serial: true, warrantyMonths: 12 },
      { name: 'Feature phone', price: 1499, category: 'Mobiles', serial: true, warrantyMonths: 12 },
      { name: 'Bluetooth earbuds', price: 1799, category: 'Audio', serial: true, warrantyMonths: 6 },
      { name: 'Wired earphones', price: 399, category: 'Audio', warrantyMonths: 3 },
      { name: 'Fast charger 25 W', price: 999, category: 'Accessories', warrantyMonths: 6 },
      { name: 'USB-C cable 1 m', price: 299, category: 'Accessories' },
      { name: 'Power bank 10000 mAh', price: 1299, category: 'Accessories', serial: true, warrantyMonths: 6 },
      { name: 'Tempered glass', price: 199, category: 'Accessories' },
      { name: 'Phone cover', price: 249, category: 'Accessories' },
      { name: 'LED bulb 9 W', price: 99, taxRate: 12, category: 'Electricals' },
      { name: 'Extension board', price: 549, category: 'Electricals', warrantyMonths: 12 },
      { name: 'Copper wire 1.5 mm', price: 28, unit: 'm', category: 'Electricals' },
      { name: 'Screen guard fitting', price: 50, unit: 'job', category: 'Service' },
    ],
  });

  // No separate UI module: the serial field is the only trade-specific touch.
  Billing.industry.touch('electronics', {
    lineFields: [
      { key: 'serial', label: 'Serial / IMEI', placeholder: '15-digit IMEI or serial',
        applies: (line) => !!line.serial, required: (line) => !!line.serial,
        validate: (v) => (/^[A-Za-z0-9-]{6,20}$/.test(String(v)) ? '' : 'Serial: 6 to 20 letters or digits.') },
    ],
    onAddLine(line, item) {
      line.serial = !!item.serial;
      line.warrantyMonths = item.warrantyMonths || 0;
      // Each serialised unit needs its own line so each gets its own number.
      if (item.serial) line.splitExtras = true;
    },
    tileBadge(item) {
      return item.warrantyMonths ? item.warrantyMonths + ' mo warranty' : '';
    },
    lineNote(line) {
      return line.warrantyMonths ? 'Warranty ' + line.warrantyMonths + ' months' : '';
    },
    receiptLineDetail(line) {
      const parts = [];
      if (line.extras && line.extras.serial) parts.push('S/N ' + line.extras.serial);
      if (line.warrantyMonths) parts.push(line.warrantyMonths + 'm warranty');
      return parts.length ? '  ' + parts.join(', ') : '';
    },
  });
})();
