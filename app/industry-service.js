/* Repair and home-service business (appliance repair, plumbing, electrical):
   a visit charge, labour by the hour and the spares used, against a job ticket. */
(function () {
  'use strict';
  const Billing = window.Billing;

  Billing.industry.register({
    id: 'service',
    label: 'Repairs & home service',
    icon: '🛠️',
    taxRate: 18,
    fractionalUnits: ['hr', 'm'],
    catalogue: [
      { name: 'Visit charge', price: 250, unit: 'visit', category: 'Charges' },
      { name: 'Labour', price: 400, unit: 'hr', category: 'Charges' },
      { name: 'AC servicing (split)', price: 650, unit: 'job', category: 'Appliances' },
      { name: 'AC gas refill', price: 2500, unit: 'job', category: 'Appliances' },
      { name: 'Washing machine repair', price: 800, unit: 'job', category: 'Appliances' },
      { name: 'RO filter change', price: 1200, unit: 'job', category: 'Appliances' },
      { name: 'Tap replacement', price: 350, unit: 'job', category: 'Plumbing' },
      { name: 'PVC pipe', price: 60, unit: 'm', category: 'Plumbing' },
      { name: 'Fan installation', price: 300, unit: 'job', category: 'Electrical' },
      { name: 'Switch board repair', price: 200, unit: 'job', category: 'Electrical' },
      { name: 'Capacitor 2.5 mfd', price: 180, category: 'Spares' },
      { name: 'MCB 16 A', price: 240, category: 'Spares' },
    ],
  });

  function ticketNumber() {
    const d = new Date();
    return 'JOB' + String(d.getMonth() + 1).padStart(2, '0') + String(d.getDate()).padStart(2, '0') + '-' + String(Math.floor(Math.random() * 900) + 100);
  }

  Billing.industry.touch('service', {
    billFields: [
      { key: 'ticket', label: 'Job ticket', placeholder: 'auto' },
      { key: 'site', label: 'Site address', placeholder: 'Flat / street', max: 80 },
      { key: 'technician', label: 'Technician', type: 'staff' },
    ],
    onAddLine(line, item, bill) {
      if (!bill.fields.ticket) bill.fields.ticket = ticketNumber();
    },
    validate(bill) {
      const hasWork = bill.lines.some((l) => l.unit !== 'pc');
      return hasWork && !bill.fields.technician ? ['Choose the technician who did the job.'] : [];
    },
    receiptLines(bill) {
      const rows = [];
      if (bill.fields.ticket) rows.push(['Job ticket', bill.fields.ticket]);
      if (bill.fields.site) rows.push(['Site', bill.fields.site]);
      rows.push(['Service warranty', '30 days on labour']);
      return rows;
    },
  });
})();
