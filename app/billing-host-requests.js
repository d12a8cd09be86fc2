/* Diagnostics for the host's document services, shown on the printer screen:
   each button sends one realistic request so support can see, in the status
   panel, exactly what the host answered. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h, section, toast } = Billing.ui;

  const SUPPORT_PHONE = '+919800012345';
  const LINKS = {
    whatsapp: 'https://wa.me/919800012345?text=' + encodeURIComponent('Hello, I need help with Tavrin Billing.'),
    call: 'tel:' + SUPPORT_PHONE,
    buy: 'https://quelb.example/billing/buy#tavrin-billing',
  };

  function report(label, promise) {
    return promise.then((result) => {
      toast(label + ': done.', 'ok');
      return result;
    }, (err) => {
      toast(label + ': ' + err.message, 'error');
    });
  }

  function openExternal(url, label) {
    return report(label || 'Open link', Billing.status.request('openExternal', { url }));
  }

  function sampleDocument() {
    const bill = Billing.trade.currentBill();
    if (bill.lines.length) return Billing.documents.billDocument(bill, 'quotation');
    return Billing.documents.dayReport(Billing.ops.summary());
  }

  function checkConnection() {
    // Any answer, even a refusal of an unknown kind, proves the bridge works.
    return Billing.status.request('hostCheck', {}, { timeoutMs: 5000 }).then(
      () => toast('Host answered.', 'ok'),
      (err) => toast(err.reply ? 'Host is connected (answered: ' + err.message + ')' : err.message, err.reply ? 'ok' : 'error'));
  }

  function renderSection() {
    return section('Documents and links',
      h('p', { class: 'muted', text: 'These use the desktop app. Answers appear in the status panel at the bottom.' }),
      h('div', { class: 'actions wrap' },
        h('button', { type: 'button', class: 'btn', text: 'Check connection', onclick: checkConnection }),
        h('button', { type: 'button', class: 'btn', text: 'Print document…', onclick: () => report('Print document', Billing.status.request('printDocument', { html: sampleDocument() })) }),
        h('button', { type: 'button', class: 'btn', text: 'Save items as file…', onclick: () => report('Save document', Billing.status.request('saveDocument', {
          name: 'TavrinBilling-items.json', mime: 'application/json',
          base64: Billing.bridge.base64FromText(JSON.stringify({ exportedAt: new Date().toISOString(), items: Billing.master.all() }, null, 2)),
        }, { timeoutMs: 300000 })) }),
        h('button', { type: 'button', class: 'btn', text: 'Save safety backup', onclick: () => Billing.demoCleanup.saveBackup('reset').then(
          (backup) => toast('Safety backup: ' + Billing.demoCleanup.backupSummary(backup), 'ok'), (err) => toast('Safety backup: ' + err.message, 'error')) })),
      h('div', { class: 'actions wrap' },
        h('button', { type: 'button', class: 'btn', text: 'WhatsApp support', onclick: () => openExternal(LINKS.whatsapp, 'WhatsApp') }),
        h('button', { type: 'button', class: 'btn', text: 'Call support', onclick: () => openExternal(LINKS.call, 'Call') }),
        h('button', { type: 'button', class: 'btn', text: 'Buy full version', onclick: () => openExternal(LINKS.buy, 'Purchase page') }),
        h('button', { type: 'button', class: 'btn', text: 'Blocked link test', title: 'E-mail links are not allowed; the host should refuse this.', onclick: () => openExternal('mailto:support@example.com', 'Blocked link') })));
  }

  Billing.hostChecks = { LINKS, SUPPORT_PHONE, openExternal, renderSection, checkConnection };
})();
