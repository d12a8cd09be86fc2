/* General store / kirana: the default trade, and the one whose master,
   staff, money, ops and document modules every other trade reuses. */
(function () {
  'use strict';
  const Billing = window.Billing;

  Billing.industry.register({
    id: 'shop',
    label: 'General store',
    icon: '🛒',
    taxRate: 5,
    fractionalUnits: ['kg', 'l'],
    catalogue: [
      { name: 'Basmati rice', price: 96, unit: 'kg', category: 'Staples' },
      { name: 'Toor dal', price: 148, unit: 'kg', category: 'Staples' },
      { name: 'Wheat flour 5 kg', price: 265, category: 'Staples' },
      { name: 'Sugar', price: 46, unit: 'kg', category: 'Staples' },
      { name: 'Sunflower oil 1 l', price: 142, category: 'Staples' },
      { name: 'Tea powder 250 g', price: 130, category: 'Beverages' },
      { name: 'Instant coffee 50 g', price: 165, category: 'Beverages' },
      { name: 'Milk 500 ml', price: 28, taxRate: 0, category: 'Dairy' },
      { name: 'Curd 400 g', price: 35, taxRate: 0, category: 'Dairy' },
      { name: 'Butter 100 g', price: 56, taxRate: 12, category: 'Dairy' },
      { name: 'Bath soap', price: 38, taxRate: 18, category: 'Personal care' },
      { name: 'Toothpaste 150 g', price: 99, taxRate: 18, category: 'Personal care' },
      { name: 'Shampoo sachet', price: 2, taxRate: 18, category: 'Personal care' },
      { name: 'Detergent 1 kg', price: 120, taxRate: 18, category: 'Household' },
      { name: 'Dishwash bar', price: 25, taxRate: 18, category: 'Household' },
      { name: 'Biscuits', price: 30, taxRate: 18, category: 'Snacks' },
      { name: 'Potato chips', price: 20, taxRate: 12, category: 'Snacks' },
      { name: 'Eggs (dozen)', price: 84, taxRate: 0, category: 'Dairy' },
    ],
  });

  // Bill model shared by every trade: the till screen only calls these.
  function newBill(tradeId) {
    const settings = Billing.store.get('settings');
    return {
      trade: tradeId || settings.trade, lines: [], fields: {}, discount: 0,
      payment: { method: 'cash', tendered: '', reference: '' },
      staffId: settings.activeStaffId || '', startedAt: new Date().toISOString(),
    };
  }

  function currentBill() {
    const settings = Billing.store.get('settings');
    const draft = Billing.store.get('draft');
    if (draft && draft.trade === settings.trade && Array.isArray(draft.lines)) return draft;
    return Billing.store.set('draft', newBill(settings.trade));
  }

  function saveBill(bill) { return Billing.store.set('draft', bill); }

  function addItem(item, qty) {
    const bill = currentBill();
    const trade = Billing.industry.get(bill.trade);
    const step = qty || 1;
    const existing = bill.lines.find((l) => l.sku === item.sku && !l.splitExtras);
    if (existing) {
      existing.qty = Billing.guards.round2(existing.qty + (qty || existing.step || 1));
    } else {
      const line = {
        sku: item.sku, name: item.name, price: Number(item.price) || 0, qty: step,
        taxRate: Number(item.taxRate) || 0, unit: item.unit || 'pc', demo: !!item.demo,
        fractional: Billing.industry.isFractional(trade, item.unit), extras: {},
      };
      Billing.industry.run(bill.trade, 'onAddLine', line, item, bill);
      bill.lines.push(line);
    }
    return saveBill(bill);
  }

  function setQty(index, qty) {
    const bill = currentBill();
    const line = bill.lines[index];
    if (!line) return bill;
    if (qty <= 0) bill.lines.splice(index, 1); else line.qty = Billing.guards.round2(qty);
    return saveBill(bill);
  }

  function validate(bill) {
    const errors = [];
    if (!bill.lines.length) errors.push('Add at least one item to the bill.');
    for (const f of Billing.industry.collect(bill.trade, 'billFields')) {
      const v = bill.fields[f.key] || '';
      if (f.required && !String(v).trim()) errors.push(f.label + ' is required.');
      else if (v && f.validate) { const e = f.validate(v); if (e) errors.push(f.label + ': ' + e); }
    }
    bill.lines.forEach((l) => {
      const q = Billing.guards.checkQuantity(l.qty, l.fractional);
      if (q) errors.push(l.name + ': ' + q);
      for (const f of Billing.industry.collect(bill.trade, 'lineFields')) {
        if (f.applies && !f.applies(l)) continue;
        const v = (l.extras || {})[f.key] || '';
        if (f.required && f.required(l) && !String(v).trim()) errors.push(l.name + ': ' + f.label + ' is required.');
        else if (v && f.validate) { const e = f.validate(v, l); if (e) errors.push(l.name + ': ' + e); }
      }
    });
    return errors.concat(...Billing.industry.run(bill.trade, 'validate', bill));
  }

  // Turns the draft into a numbered, immutable bill and starts a fresh draft.
  function finish(bill, docType) {
    const totals = Billing.industry.computeTotals(bill);
    const saved = Object.assign({}, bill, {
      number: Billing.store.nextBillNumber(), docType: docType || 'invoice',
      finishedAt: new Date().toISOString(), totals,
      demo: bill.lines.some((l) => l.demo),
      businessName: Billing.store.get('settings').businessName,
    });
    Billing.store.update('invoices', (all) => all.concat([saved]));
    Billing.store.set('draft', newBill(bill.trade));
    Billing.store.flush();
    return saved;
  }

  Billing.trade = { newBill, currentBill, saveBill, addItem, setQty, validate, finish };
})();
