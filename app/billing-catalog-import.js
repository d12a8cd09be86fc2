/* Bulk item entry from a spreadsheet: the owner copies columns and pastes
   them here. Accepts comma, semicolon or tab separators (spreadsheet copy
   gives tabs) and an optional header row in any column order. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const MAX_ROWS = 2000;
  const COLUMNS = { name: ['name', 'item', 'product', 'description'], price: ['price', 'rate', 'mrp', 'amount'],
    taxRate: ['tax', 'gst', 'vat', 'taxrate', 'tax%'], unit: ['unit', 'uom'], category: ['category', 'group', 'section'], sku: ['sku', 'code', 'barcode'] };

  function detectSeparator(text) {
    const first = text.split(/\r?\n/, 1)[0] || '';
    if (first.includes('\t')) return '\t';
    return (first.match(/;/g) || []).length > (first.match(/,/g) || []).length ? ';' : ',';
  }

  function parse(text, sep) {
    const rows = [];
    let row = [];
    let cell = '';
    let quoted = false;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') { cell += '"'; i++; } else if (c === '"') quoted = false; else cell += c;
      } else if (c === '"' && cell === '') quoted = true;
      else if (c === sep) { row.push(cell); cell = ''; }
      else if (c === '\n' || c === '\r') {
        if (c === '\r' && text[i + 1] === '\n') i++;
        row.push(cell); rows.push(row); row = []; cell = '';
      } else cell += c;
    }
    if (cell !== '' || row.length) { row.push(cell); rows.push(row); }
    return rows.filter((r) => r.some((c) => c.trim() !== ''));
  }

  function mapHeader(row) {
    const map = {};
    row.forEach((c, i) => {
      const key = c.trim().toLowerCase().replace(/\s+/g, '');
      for (const field of Object.keys(COLUMNS)) if (COLUMNS[field].includes(key) && !(field in map)) map[field] = i;
    });
    return 'name' in map && 'price' in map ? map : null;
  }

  function toItems(text) {
    const rows = parse(String(text || ''), detectSeparator(String(text || '')));
    if (!rows.length) return { items: [], errors: ['Paste at least one row: name, price, tax %, unit, category.'] };
    if (rows.length > MAX_ROWS + 1) return { items: [], errors: ['Import at most ' + MAX_ROWS + ' rows at a time.'] };
    const header = mapHeader(rows[0]);
    const map = header || { name: 0, price: 1, taxRate: 2, unit: 3, category: 4, sku: 5 };
    const body = header ? rows.slice(1) : rows;
    const trade = Billing.industry.get(Billing.store.get('settings').trade);
    const items = [];
    const errors = [];
    body.forEach((r, n) => {
      const get = (f) => (f in map && r[map[f]] != null ? r[map[f]].trim() : '');
      const input = { name: get('name'), price: get('price'), taxRate: get('taxRate') || String(trade.taxRate),
        unit: get('unit') || 'pc', category: get('category') || 'Imported', sku: get('sku') };
      const check = Billing.master.normalise(input, trade.id);
      if (check.errors) errors.push('Row ' + (n + (header ? 2 : 1)) + ': ' + check.errors[0]);
      else items.push(input);
    });
    return { items, errors, trade };
  }

  function renderSection() {
    const { h, section } = Billing.ui;
    const area = h('textarea', { rows: 6, spellcheck: 'false', 'aria-label': 'Items to import',
      placeholder: 'name,price,tax,unit,category\nBasmati rice,96,5,kg,Staples\nBath soap,38,18,pc,Personal care' });
    const out = h('div', { class: 'import-result' });
    const show = (result, imported) => {
      out.replaceChildren(
        h('p', { text: imported ? 'Imported ' + imported + ' items into ' + result.trade.label + '.' : result.items.length + ' items ready to import.' }),
        result.errors.length ? h('ul', { class: 'errors' }, result.errors.slice(0, 20).map((e) => h('li', { text: e }))) : '');
    };
    return section('Import items from a spreadsheet',
      h('p', { class: 'muted', text: 'Copy the columns from your spreadsheet and paste them below. Rows with mistakes are listed and skipped.' }),
      area,
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'btn', text: 'Check', onclick: () => show(toItems(area.value), 0) }),
        h('button', { type: 'button', class: 'btn primary', text: 'Import', onclick: () => {
          const result = toItems(area.value);
          if (!result.items.length) { show(result, 0); return; }
          const saved = Billing.master.addMany(result.items, result.trade.id, { demo: false });
          Billing.status.log('info', 'Catalogue import', saved.added.length + ' items, ' + result.errors.length + ' rows skipped');
          show(result, saved.added.length);
          area.value = '';
          if (Billing.masterUi) Billing.masterUi.refreshList();
          Billing.ui.toast('Imported ' + saved.added.length + ' items.', 'ok');
        } })),
      out);
  }

  Billing.catalogImport = { parse, toItems, renderSection };
})();
