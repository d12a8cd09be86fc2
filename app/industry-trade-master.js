/* Item master: the catalogue the till sells from. Items belong to a trade so
   switching trade never mixes a garage's parts into a pharmacy's shelf. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const G = Billing.guards;

  function all() { return Billing.store.get('items'); }

  function forTrade(tradeId) {
    return all().filter((i) => i.trade === tradeId && !i.hidden);
  }

  function find(sku) { return all().find((i) => i.sku === sku) || null; }

  function makeSku(tradeId) {
    const prefix = String(tradeId || 'itm').slice(0, 3).toUpperCase();
    const used = new Set(all().map((i) => i.sku));
    let n = all().length + 1;
    while (used.has(prefix + '-' + String(n).padStart(3, '0'))) n++;
    return prefix + '-' + String(n).padStart(3, '0');
  }

  // Returns {item} or {errors}; never stores a half-valid item.
  function normalise(input, tradeId) {
    const errors = [G.checkItemName(input.name), G.checkPrice(input.price), G.checkTaxRate(input.taxRate == null ? 0 : input.taxRate)].filter(Boolean);
    if (errors.length) return { errors };
    const item = Object.assign({}, input, {
      name: G.cleanText(input.name, 80),
      price: G.round2(G.parseAmount(input.price)),
      taxRate: G.round2(G.parseAmount(input.taxRate == null ? 0 : input.taxRate)),
      unit: G.cleanText(input.unit || 'pc', 10).toLowerCase() || 'pc',
      category: G.cleanText(input.category || 'General', 30) || 'General',
      trade: input.trade || tradeId,
    });
    item.sku = G.cleanText(input.sku || '', 20) || makeSku(item.trade);
    return { item };
  }

  function save(input, tradeId) {
    const r = normalise(input, tradeId);
    if (r.errors) return r;
    Billing.store.update('items', (items) => {
      const i = items.findIndex((x) => x.sku === r.item.sku);
      const copy = items.slice();
      if (i >= 0) copy[i] = Object.assign({}, copy[i], r.item, { demo: false }); else copy.push(r.item);
      return copy;
    });
    return r;
  }

  function remove(sku) {
    Billing.store.update('items', (items) => items.filter((i) => i.sku !== sku));
  }

  // Several items at once (imports, demo loads) with a single storage write.
  function addMany(list, tradeId, extra) {
    const ok = [];
    const rejected = [];
    const current = all().slice();
    const index = new Map(current.map((it, i) => [it.sku, i]));
    for (const input of list) {
      const r = normalise(Object.assign({}, input, extra || {}), tradeId);
      if (r.errors) { rejected.push({ input, errors: r.errors }); continue; }
      if (index.has(r.item.sku)) current[index.get(r.item.sku)] = r.item;
      else { index.set(r.item.sku, current.length); current.push(r.item); }
      ok.push(r.item);
    }
    Billing.store.set('items', current);
    return { added: ok, rejected };
  }

  function search(tradeId, text, category) {
    const q = G.cleanText(text).toLowerCase();
    return forTrade(tradeId).filter((i) => (!category || i.category === category)
      && (!q || i.name.toLowerCase().includes(q) || i.sku.toLowerCase() === q));
  }

  function categories(tradeId) {
    return Array.from(new Set(forTrade(tradeId).map((i) => i.category)));
  }

  Billing.master = { all, forTrade, find, save, remove, addMany, search, categories, normalise };
})();
