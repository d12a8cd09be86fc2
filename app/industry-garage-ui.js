/* Workshop touches: a bill belongs to a vehicle, so its number is required,
   and the odometer reading and next service date go on the receipt. */
(function () {
  'use strict';
  const Billing = window.Billing;

  function normaliseVehicle(value) {
    return String(value || '').toUpperCase().replace(/[^A-Z0-9]/g, '');
  }

  function nextServiceDate(from) {
    const d = new Date(from || Date.now());
    d.setMonth(d.getMonth() + 3);
    return d.toISOString().slice(0, 10);
  }

  Billing.industry.touch('garage', {
    billFields: [
      { key: 'vehicle', label: 'Vehicle no.', placeholder: 'KA01AB1234', required: true,
        normalise: normaliseVehicle, validate: Billing.guards.checkVehicleNumber },
      { key: 'odometer', label: 'Odometer (km)', placeholder: 'e.g. 42150', type: 'number',
        validate: (v) => (/^\d{1,7}$/.test(String(v)) ? '' : 'Enter whole kilometres.') },
      { key: 'mechanic', label: 'Mechanic', type: 'staff' },
    ],
    lineFields: [
      { key: 'warranty', label: 'Warranty', placeholder: 'months',
        applies: (line) => !!line.warrantyMonths,
        validate: (v) => (/^\d{1,2}$/.test(String(v)) ? '' : 'Warranty in whole months.') },
    ],
    onAddLine(line, item) {
      if (item.warrantyMonths) {
        line.warrantyMonths = item.warrantyMonths;
        line.extras.warranty = String(item.warrantyMonths);
      }
    },
    receiptLines(bill) {
      const rows = [];
      if (bill.fields.vehicle) rows.push(['Vehicle', normaliseVehicle(bill.fields.vehicle)]);
      if (bill.fields.odometer) rows.push(['Odometer', bill.fields.odometer + ' km']);
      rows.push(['Next service', nextServiceDate(bill.finishedAt)]);
      return rows;
    },
    lineNote(line) {
      return line.extras && line.extras.warranty ? 'Warranty ' + line.extras.warranty + ' months' : '';
    },
  });
})();
