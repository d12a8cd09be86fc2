/* Touches shared by every trade (customer name and phone on the bill) and
   the trade picker in the header, which switches the whole counter. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h } = Billing.ui;

  // Walk-in customers need nothing; regulars want their name and phone on the
  // bill for credit, home delivery, and receiving the bill on WhatsApp.
  Billing.industry.touch('*', {
    billFields: [
      { key: 'customer', label: 'Customer', placeholder: 'Walk-in customer', max: 60 },
      { key: 'customerPhone', label: 'Phone', placeholder: 'Optional', type: 'tel', max: 16,
        validate: (v) => Billing.guards.checkPhone(v, false) },
    ],
    receiptLines(bill) {
      const rows = [];
      const cashier = Billing.staff && Billing.staff.nameOf(bill.staffId);
      if (cashier) rows.push(['Cashier', cashier]);
      return rows;
    },
  });

  // The general store sells loose staples; show the per-kilo price on tiles.
  Billing.industry.touch('shop', {
    tileBadge(item) { return item.unit === 'kg' ? 'loose' : ''; },
  });

  function switchTrade(tradeId) {
    const settings = Billing.store.get('settings');
    if (settings.trade === tradeId) return true;
    const draft = Billing.store.get('draft');
    if (draft && draft.lines && draft.lines.length && !confirm('Switching trade clears the current bill. Continue?')) return false;
    Billing.store.flush();
    Billing.store.set('settings', Object.assign({}, settings, { trade: tradeId }));
    Billing.appearance.setTradeAccent(tradeId);
    if (Billing.demo) Billing.demo.autoLoad(tradeId);
    const trade = Billing.industry.get(tradeId);
    Billing.status.log('info', 'Trade switched', trade.label);
    Billing.ui.render();
    return true;
  }

  function renderPicker() {
    const slot = document.getElementById('trade-slot');
    if (!slot) return;
    const current = Billing.store.get('settings').trade;
    const picker = h('select', { id: 'trade-picker', 'aria-label': 'Trade', title: 'Choose your trade' },
      Billing.industry.list().map((t) => h('option', { value: t.id, text: t.icon + ' ' + t.label, selected: t.id === current })));
    picker.addEventListener('change', () => { if (!switchTrade(picker.value)) picker.value = Billing.store.get('settings').trade; });
    slot.replaceChildren(picker);
  }

  function refreshBusinessName() {
    const el = document.getElementById('business-name');
    if (el) el.textContent = Billing.store.get('settings').businessName || 'Tavrin Billing';
  }

  Billing.tradeUi = { switchTrade, renderPicker, refreshBusinessName };
})();
