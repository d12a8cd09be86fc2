/* Business screen: shop details printed on every bill, the staff list, and
   the demo-data and reset controls kept together at the bottom. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h, field, select, section, toast } = Billing.ui;
  const G = Billing.guards;

  const TEXT_FIELDS = [
    ['businessName', 'Business name', 60], ['phone', 'Phone', 16], ['address', 'Address', 120],
    ['taxId', 'Tax registration no.', 20], ['currency', 'Currency symbol', 4], ['billPrefix', 'Bill number prefix', 6],
    ['footer', 'Receipt footer', 80],
  ];

  function settingsCard() {
    const s = Billing.store.get('settings');
    const inputs = {};
    for (const [key, , max] of TEXT_FIELDS) inputs[key] = h('input', { type: 'text', value: s[key] || '', maxlength: max });
    const error = h('p', { class: 'field-error' });
    const submit = (e) => {
      e.preventDefault();
      const next = Object.assign({}, s);
      for (const [key, , max] of TEXT_FIELDS) next[key] = G.cleanText(inputs[key].value, max);
      const problems = [];
      if (!next.businessName) problems.push('Enter the business name.');
      const phone = G.checkPhone(next.phone, false);
      if (phone) problems.push(phone);
      if (!/^[A-Za-z0-9]{1,6}$/.test(next.billPrefix)) problems.push('Bill prefix: 1 to 6 letters or digits.');
      if (problems.length) { error.textContent = problems.join(' '); return; }
      Billing.store.set('settings', next);
      Billing.tradeUi.refreshBusinessName();
      toast('Business details saved.', 'ok');
    };
    return section('Business details',
      h('form', { class: 'grid-form', onsubmit: submit },
        TEXT_FIELDS.map(([key, label]) => field(label, inputs[key])), error,
        h('div', { class: 'actions' }, h('button', { type: 'submit', class: 'btn primary', text: 'Save details' }))));
  }

  function staffCard() {
    const name = h('input', { type: 'text', maxlength: 40, placeholder: 'Name' });
    const phone = h('input', { type: 'tel', maxlength: 16, placeholder: 'Phone (optional)' });
    const role = select(Billing.staff.ROLES.filter((r) => r !== 'owner').map((r) => [r, r[0].toUpperCase() + r.slice(1)]), 'cashier', { 'aria-label': 'Role' });
    const add = (e) => {
      e.preventDefault();
      const r = Billing.staff.add({ name: name.value, phone: phone.value, role: role.value });
      if (r.error) { toast(r.error, 'error'); return; }
      toast(r.member.name + ' added.', 'ok');
      Billing.ui.render();
    };
    return section('Staff',
      h('ul', { class: 'staff-list' }, Billing.staff.active().map((m) => h('li', {},
        h('b', { text: m.name }), h('span', { class: 'badge', text: m.role }), m.phone ? h('span', { class: 'muted', text: m.phone }) : null,
        m.id === 'S1' ? null : h('button', { type: 'button', class: 'btn small', text: 'Remove', onclick: () => {
          if (!confirm('Remove ' + m.name + ' from the staff list? Their old bills keep their name.')) return;
          const r = Billing.staff.deactivate(m.id);
          if (r.error) toast(r.error, 'error'); else Billing.ui.render();
        } })))),
      h('form', { class: 'inline-form', onsubmit: add }, name, phone, role, h('button', { type: 'submit', class: 'btn', text: 'Add staff' })));
  }

  function appearanceCard() {
    return section('Screen',
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'btn', text: 'Light / dark theme', onclick: Billing.appearance.toggleTheme }),
        h('button', { type: 'button', class: 'btn', text: 'Normal / large text', onclick: Billing.appearance.toggleSize })),
      h('p', { class: 'muted', text: Billing.store.persistent() ? 'Data is kept on this computer.' : 'Storage is blocked: data lasts only until this window closes.' }));
  }

  Billing.ui.screen('business', {
    title: 'Business',
    render(host) {
      host.append(h('div', { class: 'page two-col' },
        h('div', {}, settingsCard(), appearanceCard()),
        h('div', {}, staffCard(), Billing.demo.renderSection(), Billing.businessReset.renderSection())));
    },
  });
})();
