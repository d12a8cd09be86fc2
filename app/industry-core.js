/* Registry of trades and the bill arithmetic every trade shares.
   Trade modules register a catalogue; their UI modules add "touches"
   (extra bill fields, per-line fields, validation, receipt lines) that the
   till merges at run time, so the till itself knows nothing trade-specific. */
(function () {
  'use strict';
  const Billing = (window.Billing = window.Billing || {});

  const trades = new Map();
  const touches = new Map(); // tradeId -> array of touch objects

  function register(def) {
    if (!def || !def.id || !def.label) throw new Error('A trade needs an id and a label.');
    const trade = Object.assign({ icon: '🛒', taxRate: 5, fractionalUnits: ['kg', 'l', 'm', 'hr'], catalogue: [] }, def);
    trade.catalogue = trade.catalogue.map((item, i) => Object.assign({
      sku: def.id.slice(0, 3).toUpperCase() + '-' + String(i + 1).padStart(3, '0'),
      unit: 'pc', category: 'General', taxRate: trade.taxRate,
    }, item));
    trades.set(trade.id, trade);
    return trade;
  }

  function touch(tradeId, extension) {
    if (!touches.has(tradeId)) touches.set(tradeId, []);
    touches.get(tradeId).push(extension || {});
  }

  function get(id) { return trades.get(id) || trades.get('shop') || trades.values().next().value; }
  function list() { return Array.from(trades.values()); }

  // Merges the touches of one trade: '*' touches apply to every trade.
  function touchesFor(tradeId) {
    return (touches.get('*') || []).concat(touches.get(tradeId) || []);
  }

  function collect(tradeId, name) {
    return touchesFor(tradeId).reduce((all, t) => all.concat(t[name] || []), []);
  }

  function run(tradeId, name) {
    const args = Array.prototype.slice.call(arguments, 2);
    const out = [];
    for (const t of touchesFor(tradeId)) {
      if (typeof t[name] !== 'function') continue;
      try {
        const r = t[name].apply(null, args);
        if (r != null) out.push(r);
      } catch (err) {
        console.error('Trade touch ' + name + ' failed', err);
      }
    }
    return out;
  }

  function isFractional(trade, unit) {
    return (trade.fractionalUnits || []).includes(unit);
  }

  // Money is computed in whole paise/cents so totals never drift.
  function computeTotals(bill) {
    const lines = (bill && bill.lines) || [];
    let subtotal = 0;
    let taxBase = 0;
    const rows = lines.map((l) => {
      const net = Math.round(Math.round(Number(l.price) * 100) * Number(l.qty));
      subtotal += net;
      return { net, rate: Number(l.taxRate) || 0 };
    });
    const discount = Math.min(subtotal, Math.max(0, Math.round((Number(bill && bill.discount) || 0) * 100)));
    const factor = subtotal > 0 ? (subtotal - discount) / subtotal : 0;
    let tax = 0;
    for (const r of rows) {
      const taxable = Math.round(r.net * factor);
      taxBase += taxable;
      tax += Math.round(taxable * r.rate / 100);
    }
    const totals = { subtotal, discount, taxable: taxBase, tax, extras: [], lineNets: rows.map((r) => r.net) };
    run(bill ? bill.trade : '', 'adjustTotals', totals, bill);
    const extrasSum = totals.extras.reduce((s, e) => s + e.amount, 0);
    const exact = taxBase + tax + extrasSum;
    const grand = Math.round(exact / 100) * 100; // shops settle to the whole rupee
    totals.roundOff = grand - exact;
    totals.grand = grand;
    return totals;
  }

  function money(cents, currency) {
    const c = currency == null ? ((Billing.store && Billing.store.get('settings').currency) || '') : currency;
    const n = Number(cents) / 100;
    const sign = n < 0 ? '-' : '';
    const parts = Math.abs(n).toFixed(2).split('.');
    parts[0] = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, ',');
    return sign + c + parts.join('.');
  }

  Billing.industry = { register, touch, get, list, collect, run, isFractional, computeTotals, money };
})();
