/* Salon touches: every service is done by a stylist (their name goes on the
   line so commissions can be counted), plus membership and the session time. */
(function () {
  'use strict';
  const Billing = window.Billing;

  Billing.industry.touch('salon', {
    billFields: [
      { key: 'member', label: 'Member', type: 'select', options: [['', 'Not a member'], ['yes', 'Member (10% off services)']] },
      { key: 'appointment', label: 'Appointment', placeholder: 'HH:MM',
        validate: (v) => (/^([01]\d|2[0-3]):[0-5]\d$/.test(String(v)) ? '' : 'Time as HH:MM, for example 16:30.') },
    ],
    lineFields: [
      { key: 'stylist', label: 'Stylist', type: 'staff', applies: (line) => line.unit === 'service',
        required: (line) => line.unit === 'service' },
    ],
    onAddLine(line, item) {
      line.minutes = item.minutes || 0;
      const active = Billing.store.get('settings').activeStaffId;
      if (item.unit === 'service' && active) line.extras.stylist = active;
    },
    tileBadge(item) {
      return item.minutes ? item.minutes + ' min' : '';
    },
    lineNote(line) {
      return line.minutes ? line.minutes * line.qty + ' min' : '';
    },
    receiptLineDetail(line) {
      const id = line.extras && line.extras.stylist;
      const staff = id && Billing.staff ? Billing.staff.find(id) : null;
      return staff ? '  by ' + staff.name : '';
    },
  });
})();
