/* Starting over (new owner, new financial year on a shared machine) wipes the
   business records. Two confirmations and a verified host backup come first;
   printers and the screen theme survive because they describe the machine. */
(function () {
  'use strict';
  const Billing = window.Billing;

  const CONFIRM_WORD = 'RESET';

  function run() {
    const bills = Billing.store.get('invoices').length;
    const items = Billing.master.all().length;
    if (!confirm('Reset the business?\n\nThis deletes ' + items + ' items, ' + bills + ' bills, staff and settings. Printers are kept.')) return Promise.resolve(false);
    const typed = prompt('Type ' + CONFIRM_WORD + ' to confirm. A safety backup is saved first.');
    if (typed == null) return Promise.resolve(false);
    if (typed.trim().toUpperCase() !== CONFIRM_WORD) {
      Billing.ui.toast('Reset cancelled: the confirmation word did not match.', 'error');
      return Promise.resolve(false);
    }
    return Billing.demoCleanup.saveBackup('reset').then((backup) => {
      Billing.store.clearAll(['printers']);
      // An owner who resets wants an empty shop, not the demo shelf again.
      Billing.store.set('settings', Object.assign({}, Billing.store.get('settings'), { demoLoaded: true, demoRemoved: true }));
      Billing.staff.list();
      Billing.status.log('info', 'Business reset', 'All business records cleared; printers kept.');
      Billing.appearance.setTradeAccent(Billing.store.get('settings').trade);
      Billing.tradeUi.renderPicker();
      Billing.tradeUi.refreshBusinessName();
      Billing.ui.toast('Business reset. Backup: ' + Billing.demoCleanup.backupSummary(backup), 'ok');
      Billing.ui.go('business');
      return true;
    }, (err) => {
      Billing.ui.toast('Nothing was reset: ' + err.message, 'error');
      return false;
    });
  }

  function renderSection() {
    const { h, section } = Billing.ui;
    return section('Reset business',
      h('p', { class: 'muted', text: 'Deletes every item, bill, staff member and setting on this computer after saving a verified backup. Use it only to start over.' }),
      h('button', { type: 'button', class: 'btn danger', text: 'Reset business…', onclick: run }));
  }

  Billing.businessReset = { run, renderSection };
})();
