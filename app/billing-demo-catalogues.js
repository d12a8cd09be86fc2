/* Demo data so a new owner sees a working counter on first start. Everything
   loaded here is flagged "demo" so it can be removed cleanly later. */
(function () {
  'use strict';
  const Billing = window.Billing;

  function hasItems(tradeId) {
    return Billing.master.all().some((i) => i.trade === tradeId);
  }

  function load(tradeId) {
    const trade = Billing.industry.get(tradeId);
    const result = Billing.master.addMany(trade.catalogue, trade.id, { demo: true, trade: trade.id });
    const settings = Billing.store.get('settings');
    Billing.store.set('settings', Object.assign({}, settings, { demoLoaded: true, demoRemoved: false }));
    Billing.status.log('info', 'Demo catalogue loaded', trade.label + ': ' + result.added.length + ' items');
    return result;
  }

  // Switching to an empty trade shows its demo shelf, unless the owner has
  // already removed demo data and started their real business.
  function autoLoad(tradeId) {
    const settings = Billing.store.get('settings');
    if (settings.demoRemoved || hasItems(tradeId)) return null;
    return load(tradeId);
  }

  function demoCounts() {
    return {
      items: Billing.master.all().filter((i) => i.demo).length,
      invoices: Billing.store.get('invoices').filter((b) => b.demo).length,
    };
  }

  function firstRun() {
    const settings = Billing.store.get('settings');
    if (settings.demoLoaded || Billing.master.all().length) return;
    load(settings.trade);
    Billing.staff.list();
  }

  function renderSection() {
    const { h, section } = Billing.ui;
    const counts = demoCounts();
    const trade = Billing.industry.get(Billing.store.get('settings').trade);
    return section('Demo data',
      h('p', { class: 'muted', text: counts.items || counts.invoices
        ? 'Demo data in use: ' + counts.items + ' items and ' + counts.invoices + ' bills. Remove it before billing real customers.'
        : 'No demo data is loaded.' }),
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'btn', text: 'Load ' + trade.label + ' demo items', onclick: () => { load(trade.id); Billing.ui.render(); } }),
        h('button', { type: 'button', class: 'btn danger', text: 'Remove demo data…', disabled: !(counts.items || counts.invoices), onclick: () => Billing.demoCleanup.run() })));
  }

  Billing.demo = { load, autoLoad, demoCounts, firstRun, renderSection };
})();
