/* Catalogue screen: add, edit and remove the items of the current trade,
   with the spreadsheet import below for shops with long price lists. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const { h, field, section, toast } = Billing.ui;
  const I = Billing.industry;

  let editing = null; // sku being edited, or null for a new item
  let filter = '';

  function form() {
    const trade = I.get(Billing.store.get('settings').trade);
    const item = (editing && Billing.master.find(editing)) || { name: '', price: '', taxRate: trade.taxRate, unit: 'pc', category: '' };
    const inputs = {
      name: h('input', { type: 'text', value: item.name, maxlength: 80, required: true }),
      price: h('input', { type: 'text', inputmode: 'decimal', value: String(item.price), placeholder: '0.00' }),
      taxRate: h('input', { type: 'text', inputmode: 'decimal', value: String(item.taxRate) }),
      unit: h('input', { type: 'text', value: item.unit, maxlength: 10, list: 'unit-list' }),
      category: h('input', { type: 'text', value: item.category, maxlength: 30, list: 'category-list' }),
    };
    const error = h('p', { class: 'field-error' });
    const submit = (e) => {
      e.preventDefault();
      const input = Object.assign({}, editing ? Billing.master.find(editing) : {}, {
        name: inputs.name.value, price: inputs.price.value, taxRate: inputs.taxRate.value,
        unit: inputs.unit.value, category: inputs.category.value, sku: editing || '',
      });
      const r = Billing.master.save(input, trade.id);
      if (r.errors) { error.textContent = r.errors.join(' '); return; }
      toast((editing ? 'Updated ' : 'Added ') + r.item.name + '.', 'ok');
      editing = null;
      Billing.ui.render();
    };
    return section(editing ? 'Edit item' : 'Add item to ' + trade.label,
      h('form', { class: 'grid-form', onsubmit: submit },
        field('Name', inputs.name), field('Price', inputs.price), field('Tax %', inputs.taxRate),
        field('Unit', inputs.unit), field('Category', inputs.category),
        h('datalist', { id: 'unit-list' }, ['pc', 'kg', 'l', 'm', 'hr', 'job', 'plate', 'strip', 'bottle', 'service'].map((u) => h('option', { value: u }))),
        h('datalist', { id: 'category-list' }, Billing.master.categories(trade.id).map((c) => h('option', { value: c }))),
        error,
        h('div', { class: 'actions' },
          editing ? h('button', { type: 'button', class: 'btn', text: 'Cancel', onclick: () => { editing = null; Billing.ui.render(); } }) : null,
          h('button', { type: 'submit', class: 'btn primary', text: editing ? 'Save changes' : 'Add item' }))));
  }

  function rows() {
    const trade = Billing.store.get('settings').trade;
    const items = Billing.master.search(trade, filter, '');
    if (!items.length) return [h('tr', {}, h('td', { colspan: 6, class: 'muted', text: 'No items.' }))];
    return items.map((it) => h('tr', {},
      h('td', {}, it.name, it.demo ? h('span', { class: 'badge', text: 'demo' }) : null),
      h('td', { text: it.category }),
      h('td', { class: 'num', text: I.money(Math.round(it.price * 100)) + ' / ' + it.unit }),
      h('td', { class: 'num', text: it.taxRate + '%' }),
      h('td', { class: 'muted', text: it.sku }),
      h('td', { class: 'row-actions' },
        h('button', { type: 'button', class: 'btn small', text: 'Edit', onclick: () => { editing = it.sku; Billing.ui.render(); window.scrollTo(0, 0); } }),
        h('button', { type: 'button', class: 'btn small danger', text: 'Delete', onclick: () => {
          if (!confirm('Delete ' + it.name + ' from the catalogue? Old bills keep their copy.')) return;
          Billing.master.remove(it.sku); refreshList();
        } }))));
  }

  function refreshList() {
    const body = document.getElementById('item-rows');
    if (body) body.replaceChildren(...rows());
  }

  function list() {
    const search = h('input', { type: 'search', placeholder: 'Filter items…', value: filter, 'aria-label': 'Filter items' });
    search.addEventListener('input', () => { filter = search.value; refreshList(); });
    return section('Items', search,
      h('div', { class: 'table-wrap' }, h('table', { class: 'data' },
        h('thead', {}, h('tr', {}, ['Item', 'Category', 'Price', 'Tax', 'Code', ''].map((t) => h('th', { text: t })))),
        h('tbody', { id: 'item-rows' }, rows()))));
  }

  Billing.masterUi = { refreshList };

  Billing.ui.screen('catalogue', {
    title: 'Catalogue',
    render(host) {
      host.append(h('div', { class: 'page two-col' },
        h('div', {}, form(), Billing.catalogImport.renderSection()),
        list()));
    },
  });
})();
