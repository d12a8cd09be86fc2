/* Start-up: first-run demo data, header wiring, help screen, shortcuts.
   Loaded last so every module has registered its screens and touches. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h, section } = Billing.ui;

  Billing.version = '1.0.0';

  Billing.ui.screen('help', {
    title: 'Help',
    render(host) {
      const links = Billing.hostChecks;
      host.append(h('div', { class: 'page two-col' },
        h('div', {},
          section('Talk to us',
            h('p', { text: 'Stuck at the counter? Message or call our support team. Hours: 9 am to 9 pm, every day.' }),
            h('div', { class: 'actions wrap' },
              h('button', { type: 'button', class: 'btn primary', text: 'Chat on WhatsApp', onclick: () => links.openExternal(links.LINKS.whatsapp, 'WhatsApp') }),
              h('button', { type: 'button', class: 'btn', text: 'Call ' + links.SUPPORT_PHONE, onclick: () => links.openExternal(links.LINKS.call, 'Call') }))),
          section('Full version',
            h('p', { text: 'Unlimited bills, more printers and priority support.' }),
            h('button', { type: 'button', class: 'btn', text: 'Buy Tavrin Billing', onclick: () => links.openExternal(links.LINKS.buy, 'Purchase page') }))),
        h('div', {},
          section('Counter shortcuts',
            h('dl', { class: 'shortcuts' },
              h('dt', { text: 'F2' }), h('dd', { text: 'Search items' }),
              h('dt', { text: 'Enter' }), h('dd', { text: 'Add the first search match' }),
              h('dt', { text: 'F9' }), h('dd', { text: 'Finish the bill' }),
              h('dt', { text: 'Esc' }), h('dd', { text: 'Clear the search' }))),
          section('About',
            h('p', { text: 'Tavrin Billing ' + Billing.version + '. Your data stays on this computer.' }),
            h('p', { class: 'muted', text: Billing.bridge.available() ? 'Running in the desktop app.' : 'Running in a browser: printing, saving and links need the desktop app.' })))));
    },
  });

  function shortcuts(e) {
    if (e.key === 'F2') {
      e.preventDefault();
      if (Billing.ui.current() !== 'till') Billing.ui.go('till');
      setTimeout(() => { const s = document.getElementById('item-search'); if (s) s.focus(); }, 0);
    } else if (e.key === 'F9') {
      const btn = document.getElementById('finish-bill');
      if (btn && !btn.disabled) { e.preventDefault(); btn.click(); }
    } else if (e.key === 'Escape' && e.target && e.target.id === 'item-search') {
      e.target.value = '';
      e.target.dispatchEvent(new Event('input'));
    }
  }

  function boot() {
    Billing.staff.list();
    Billing.demo.firstRun();
    const settings = Billing.store.get('settings');
    Billing.appearance.setTradeAccent(settings.trade);
    Billing.tradeUi.renderPicker();
    Billing.tradeUi.refreshBusinessName();
    const help = document.getElementById('help-whatsapp');
    if (help) help.addEventListener('click', () => Billing.hostChecks.openExternal(Billing.hostChecks.LINKS.whatsapp, 'WhatsApp'));
    document.addEventListener('keydown', shortcuts);
    Billing.ui.render();
    document.body.classList.add('ready');
  }

  window.addEventListener('error', (e) => {
    if (Billing.status) Billing.status.log('error', 'Page error', String(e.message || e.error));
  });
  window.addEventListener('unhandledrejection', (e) => {
    if (Billing.status) Billing.status.log('error', 'Unhandled failure', String((e.reason && e.reason.message) || e.reason));
  });

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
  else boot();
})();
