/* Pharmacy touches: batch and expiry on every line (expired stock is refused
   at the counter), and the prescribing doctor when the bill needs one. */
(function () {
  'use strict';
  const Billing = window.Billing;

  Billing.industry.touch('pharmacy', {
    billFields: [
      { key: 'patient', label: 'Patient', placeholder: 'Patient name', max: 60 },
      { key: 'doctor', label: 'Doctor', placeholder: 'Dr. name (for Rx items)', max: 60 },
    ],
    lineFields: [
      { key: 'batch', label: 'Batch', placeholder: 'Batch no.', required: () => true,
        validate: (v) => (/^[A-Za-z0-9-]{3,16}$/.test(v) ? '' : 'Batch: 3 to 16 letters or digits.') },
      { key: 'expiry', label: 'Expiry', placeholder: 'MM/YY', required: () => true,
        validate: (v) => Billing.guards.checkExpiry(v) },
    ],
    tileBadge(item) {
      return item.prescription ? 'Rx' : '';
    },
    lineNote(line) {
      const near = line.extras && /^(\d{2})\/(\d{2})$/.exec(line.extras.expiry || '');
      if (!near) return '';
      const end = new Date(2000 + Number(near[2]), Number(near[1]), 0);
      const days = Math.round((end - Date.now()) / 86400000);
      return days >= 0 && days < 90 ? 'Expires in ' + days + ' days' : '';
    },
    receiptLines(bill) {
      const rows = [];
      if (bill.fields.patient) rows.push(['Patient', bill.fields.patient]);
      if (bill.fields.doctor) rows.push(['Prescribed by', bill.fields.doctor]);
      return rows;
    },
    receiptLineDetail(line) {
      const e = line.extras || {};
      return e.batch ? 'Batch ' + e.batch + '  Exp ' + (e.expiry || '-') : '';
    },
  });
})();
