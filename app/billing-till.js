/* The counter screen: catalogue on the left, the bill on the right.
   Typing never re-renders the field being typed in; only quantity and
   structural changes repaint the bill, so focus is not lost mid-entry. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h, field, select, toast } = Billing.ui;
  const I = Billing.industry;

  let searchText = '';
  let category = '';
  let lastSaved = null;

  function settings() { return Billing.store.get('settings'); }

  function fieldInput(f, value, onValue) {
    const common = { 'aria-label': f.label, placeholder: f.placeholder || '', maxlength: f.max || 80 };
    let input;
    if (f.type === 'select') input = select(f.options, value || '', common);
    else if (f.type === 'staff') input = select([['', 'Choose…']].concat(Billing.staff.active().map((s) => [s.id, s.name])), value || '', common);
    else input = h('input', Object.assign(common, {
      type: f.type === 'date' ? 'date' : f.type === 'tel' ? 'tel' : 'text',
      inputmode: f.type === 'number' ? 'decimal' : null, value: value || '',
    }));
    input.addEventListener(input.tagName === 'SELECT' ? 'change' : 'input', () => onValue(input.value, false));
    input.addEventListener('change', () => {
      const v = f.normalise ? f.normalise(input.value) : input.value;
      if (v !== input.value) input.value = v;
      onValue(v, true);
    });
    return input;
  }

  function tile(item) {
    const badge = I.run(item.trade, 'tileBadge', item).filter(Boolean)[0];
    return h('button', { class: 'tile', type: 'button', title: item.name, onclick: () => { Billing.trade.addItem(item); paintBill(); } },
      h('span', { class: 'tile-cat', text: item.category }),
      h('span', { class: 'tile-name', text: item.name }),
      h('span', { class: 'tile-foot' }, h('b', { text: I.money(Math.round(item.price * 100)) }), h('small', { text: '/' + item.unit }),
        badge ? h('span', { class: 'badge', text: badge }) : null));
  }

  function paintTiles() {
    const box = document.getElementById('tiles');
    if (!box) return;
    const trade = settings().trade;
    const items = Billing.master.search(trade, searchText, category);
    if (items.length) { box.replaceChildren(...items.map(tile)); return; }
    const none = !Billing.master.forTrade(trade).length;
    box.replaceChildren(h('div', { class: 'empty' },
      h('p', { text: none ? 'No items for this trade yet.' : 'Nothing matches "' + searchText + '".' }),
      none ? h('button', { class: 'btn primary', type: 'button', text: 'Load demo catalogue', onclick: () => { Billing.demo.load(trade); renderCatalogue(); } }) : null,
      none ? h('a', { class: 'btn', href: '#catalogue', text: 'Add or import items' }) : null));
  }

  function renderCatalogue() {
    const panel = document.getElementById('catalogue-panel');
    if (!panel) return;
    const trade = settings().trade;
    const cats = Billing.master.categories(trade);
    if (category && !cats.includes(category)) category = '';
    const search = h('input', { type: 'search', id: 'item-search', placeholder: 'Search items or scan code…', value: searchText, 'aria-label': 'Search items' });
    search.addEventListener('input', () => { searchText = search.value; paintTiles(); });
    search.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      const first = Billing.master.search(trade, searchText, category)[0];
      if (first) { Billing.trade.addItem(first); search.select(); paintBill(); }
    });
    const chips = h('div', { class: 'chips', role: 'tablist' }, [['', 'All']].concat(cats.map((c) => [c, c])).map((c) => h('button', {
      type: 'button', class: 'chip' + (c[0] === category ? ' active' : ''), text: c[1],
      onclick: () => { category = c[0]; renderCatalogue(); },
    })));
    panel.replaceChildren(h('div', { class: 'panel-head' }, search), chips, h('div', { id: 'tiles', class: 'tiles' }));
    paintTiles();
  }

  function lineRow(line, index, bill, totals) {
    const qty = h('input', { class: 'qty', type: 'text', inputmode: 'decimal', value: String(line.qty), 'aria-label': 'Quantity of ' + line.name });
    qty.addEventListener('change', () => {
      const n = Number(qty.value);
      const err = Billing.guards.checkQuantity(n, line.fractional);
      if (err && n !== 0) { toast(err, 'error'); qty.value = String(line.qty); return; }
      Billing.trade.setQty(index, n); paintBill();
    });
    const step = line.step || 1;
    const quick = [].concat(...I.run(bill.trade, 'quickQuantities', line).filter(Boolean));
    const extras = I.collect(bill.trade, 'lineFields').filter((f) => !f.applies || f.applies(line)).map((f) => field(f.label,
      fieldInput(f, line.extras[f.key], (v) => { line.extras[f.key] = v; Billing.trade.saveBill(bill); })));
    const note = I.run(bill.trade, 'lineNote', line).filter(Boolean).join(' · ');
    return h('li', { class: 'line' },
      h('div', { class: 'line-main' },
        h('div', { class: 'line-name' }, h('b', { text: line.name }), h('small', { text: I.money(Math.round(line.price * 100)) + ' / ' + line.unit + (line.taxRate ? ' · tax ' + line.taxRate + '%' : '') + (note ? ' · ' + note : '') })),
        h('div', { class: 'stepper' },
          h('button', { type: 'button', class: 'icon-btn', 'aria-label': 'Less', text: '−', onclick: () => { Billing.trade.setQty(index, Billing.guards.round2(line.qty - step)); paintBill(); } }),
          qty,
          h('button', { type: 'button', class: 'icon-btn', 'aria-label': 'More', text: '+', onclick: () => { Billing.trade.setQty(index, Billing.guards.round2(line.qty + step)); paintBill(); } })),
        h('b', { class: 'line-total', text: I.money(totals.lineNets[index]) }),
        h('button', { type: 'button', class: 'icon-btn danger', 'aria-label': 'Remove ' + line.name, text: '×', onclick: () => { Billing.trade.setQty(index, 0); paintBill(); } })),
      quick.length ? h('div', { class: 'quick' }, quick.map((q) => h('button', { type: 'button', class: 'chip', text: q < 1 ? q * 1000 + ' g' : q + ' kg', onclick: () => { Billing.trade.setQty(index, q); paintBill(); } }))) : null,
      extras.length ? h('div', { class: 'line-extras' }, extras) : null);
  }

  function totalsBlock(totals) {
    const rows = [['Subtotal', totals.subtotal]];
    if (totals.discount) rows.push(['Discount', -totals.discount]);
    rows.push(['Tax', totals.tax]);
    totals.extras.forEach((e) => rows.push([e.label, e.amount]));
    if (totals.roundOff) rows.push(['Round off', totals.roundOff]);
    return h('dl', { class: 'totals', id: 'bill-totals' },
      rows.map((r) => [h('dt', { text: r[0] }), h('dd', { text: I.money(r[1]) })]),
      h('dt', { class: 'grand', text: 'Total' }), h('dd', { class: 'grand', text: I.money(totals.grand) }));
  }

  function paintBill() {
    const panel = document.getElementById('bill-panel');
    if (!panel) return;
    const bill = Billing.trade.currentBill();
    const totals = I.computeTotals(bill);
    const fields = I.collect(bill.trade, 'billFields').map((f) => field(f.label + (f.required ? ' *' : ''),
      fieldInput(f, bill.fields[f.key], (v, done) => { bill.fields[f.key] = v; Billing.trade.saveBill(bill); if (done && f.type === 'select') paintBill(); })));
    const discount = h('input', { type: 'text', inputmode: 'decimal', value: bill.discount ? String(bill.discount) : '', placeholder: '0', 'aria-label': 'Discount' });
    discount.addEventListener('change', () => {
      const n = discount.value.trim() ? Billing.guards.parseAmount(discount.value) : 0;
      if (!Number.isFinite(n) || n < 0) { toast('Enter the discount as an amount.', 'error'); return; }
      bill.discount = n; Billing.trade.saveBill(bill); paintBill();
    });
    const counter = select(Billing.staff.active().map((s) => [s.id, s.name]), bill.staffId || 'S1', { 'aria-label': 'Cashier', onchange: (e) => { bill.staffId = e.target.value; Billing.staff.setCounter(e.target.value); Billing.trade.saveBill(bill); } });
    // replaceChildren would print a null child as text; empty strings add nothing.
    panel.replaceChildren(
      h('div', { class: 'panel-head bill-head' }, h('h2', { text: 'Current bill' }), h('span', { class: 'muted', text: bill.lines.length + (bill.lines.length === 1 ? ' item' : ' items') }),
        h('button', { type: 'button', class: 'btn small', text: 'Clear', disabled: !bill.lines.length, onclick: () => { if (confirm('Clear this bill?')) { Billing.store.set('draft', Billing.trade.newBill(bill.trade)); paintBill(); } } })),
      h('div', { class: 'bill-fields' }, fields, field('Cashier', counter)),
      bill.lines.length ? h('ul', { class: 'lines' }, bill.lines.map((l, i) => lineRow(l, i, bill, totals)))
        : h('p', { class: 'empty', text: 'Tap an item on the left to start a bill.' }),
      h('div', { class: 'bill-foot' }, field('Discount', discount), totalsBlock(totals)),
      Billing.money ? Billing.money.renderPanel(bill, totals) : '',
      h('div', { class: 'actions' },
        h('button', { type: 'button', class: 'btn', text: 'Quotation', disabled: !bill.lines.length, onclick: () => Billing.till.printQuotation(bill) }),
        h('button', { type: 'button', class: 'btn primary big', id: 'finish-bill', text: 'Finish bill · ' + I.money(totals.grand), disabled: !bill.lines.length, onclick: finish })),
      lastSaved ? lastBillBox(lastSaved) : '');
  }

  function lastBillBox(bill) {
    const phone = Billing.guards.phoneDigits(bill.fields && bill.fields.customerPhone).replace('+', '');
    return h('div', { class: 'last-bill' },
      h('span', {}, 'Saved ', h('b', { text: bill.number }), ' · ' + I.money(bill.totals.grand)),
      h('button', { type: 'button', class: 'btn small', text: 'Print receipt', onclick: () => Billing.printers.printBill(bill) }),
      h('button', { type: 'button', class: 'btn small', text: 'A4 invoice', onclick: () => Billing.till.printInvoice(bill) }),
      phone ? h('button', { type: 'button', class: 'btn small', text: 'Send on WhatsApp', onclick: () => Billing.till.shareWhatsApp(bill, phone) }) : null);
  }

  function finish() {
    const bill = Billing.trade.currentBill();
    const totals = I.computeTotals(bill);
    const errors = Billing.trade.validate(bill).concat(Billing.money ? Billing.money.validate(bill, totals) : []);
    if (errors.length) { toast(errors[0], 'error'); Billing.status.log('warn', 'Bill not finished', errors.join(' ')); return; }
    lastSaved = Billing.trade.finish(bill);
    toast('Bill ' + lastSaved.number + ' saved.', 'ok');
    Billing.status.log('info', 'Bill ' + lastSaved.number + ' saved', I.money(lastSaved.totals.grand));
    paintBill();
  }

  Billing.till = {
    paintBill, renderCatalogue,
    printInvoice(bill, paper) {
      Billing.status.request('printDocument', { html: Billing.documents.billDocument(bill, 'invoice', paper) })
        .then(() => toast('Print dialog requested.', 'ok'), (err) => toast(err.message, 'error'));
    },
    printQuotation(bill) {
      Billing.status.request('printDocument', { html: Billing.documents.billDocument(bill, 'quotation') })
        .then(() => toast('Quotation sent to print.', 'ok'), (err) => toast(err.message, 'error'));
    },
    shareWhatsApp(bill, phone) {
      const text = settings().businessName + ' bill ' + bill.number + ': ' + I.money(bill.totals.grand) + '. ' + (settings().footer || '');
      Billing.status.request('openExternal', { url: 'https://wa.me/' + phone + '?text=' + encodeURIComponent(text) })
        .catch((err) => toast(err.message, 'error'));
    },
  };

  Billing.ui.screen('till', {
    title: 'Counter',
    render(host) {
      host.append(h('div', { class: 'till' }, h('section', { id: 'catalogue-panel', class: 'panel catalogue' }), h('section', { id: 'bill-panel', class: 'panel bill' })));
      renderCatalogue();
      paintBill();
    },
  });
})();
