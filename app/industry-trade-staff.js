/* Staff list: who is at the counter (cashier on each bill) and who did the
   work (stylist, mechanic, technician, waiter) for commission counting. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const G = Billing.guards;

  const ROLES = ['owner', 'cashier', 'stylist', 'mechanic', 'technician', 'waiter', 'helper'];

  function list() {
    const staff = Billing.store.get('staff');
    if (staff.length) return staff;
    // A fresh business always has its owner, so bills never lack a cashier.
    return Billing.store.set('staff', [{ id: 'S1', name: 'Owner', role: 'owner', phone: '', active: true }]);
  }

  function active() { return list().filter((s) => s.active !== false); }
  function find(id) { return list().find((s) => s.id === id) || null; }

  function add(input) {
    const name = G.cleanText(input.name, 40);
    if (!name) return { error: 'Enter the staff member\'s name.' };
    if (!ROLES.includes(input.role)) return { error: 'Choose a role.' };
    const phoneError = G.checkPhone(input.phone, false);
    if (phoneError) return { error: phoneError };
    if (active().some((s) => s.name.toLowerCase() === name.toLowerCase())) return { error: name + ' is already on the staff list.' };
    const ids = list().map((s) => Number(String(s.id).slice(1)) || 0);
    const member = { id: 'S' + (Math.max(0, ...ids) + 1), name, role: input.role, phone: G.phoneDigits(input.phone), active: true };
    Billing.store.update('staff', (all) => all.concat([member]));
    return { member };
  }

  // Staff who leave are deactivated, not deleted: old bills still name them.
  function deactivate(id) {
    if (id === 'S1') return { error: 'The owner cannot be removed.' };
    Billing.store.update('staff', (all) => all.map((s) => (s.id === id ? Object.assign({}, s, { active: false }) : s)));
    const settings = Billing.store.get('settings');
    if (settings.activeStaffId === id) Billing.store.set('settings', Object.assign({}, settings, { activeStaffId: 'S1' }));
    return {};
  }

  function setCounter(id) {
    const settings = Billing.store.get('settings');
    Billing.store.set('settings', Object.assign({}, settings, { activeStaffId: find(id) ? id : 'S1' }));
  }

  function nameOf(id) {
    const s = find(id);
    return s ? s.name : '';
  }

  Billing.staff = { ROLES, list, active, find, add, deactivate, setCounter, nameOf };
})();
