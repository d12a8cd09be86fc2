/* Small DOM helpers and the hash router. Screens are hash routes because the
   host keeps only index.html and its "#" routes inside the window. */
(function () {
  'use strict';
  const Billing = window.Billing;

  function h(tag, attrs) {
    const el = document.createElement(tag);
    const a = attrs || {};
    for (const key of Object.keys(a)) {
      const v = a[key];
      if (v == null || v === false) continue;
      if (key === 'class') el.className = v;
      else if (key === 'text') el.textContent = v;
      else if (key === 'dataset') Object.assign(el.dataset, v);
      else if (key.startsWith('on') && typeof v === 'function') el.addEventListener(key.slice(2), v);
      else if (key === 'value' || key === 'checked' || key === 'disabled' || key === 'selected') el[key] = v;
      else el.setAttribute(key, v === true ? '' : String(v));
    }
    for (let i = 2; i < arguments.length; i++) append(el, arguments[i]);
    return el;
  }

  function append(el, child) {
    if (child == null || child === false) return;
    if (Array.isArray(child)) { child.forEach((c) => append(el, c)); return; }
    el.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
  }

  function field(label, input, error) {
    return h('label', { class: 'field' }, h('span', { class: 'field-label', text: label }), input,
      error ? h('span', { class: 'field-error', text: error }) : null);
  }

  function select(options, value, attrs) {
    return h('select', attrs || {}, options.map((o) => h('option', { value: o[0], text: o[1], selected: String(o[0]) === String(value) })));
  }

  let toastTimer = null;
  function toast(message, kind) {
    const box = document.getElementById('toast');
    if (!box) return;
    box.textContent = message;
    box.className = 'toast show ' + (kind || 'info');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { box.className = 'toast'; }, kind === 'error' ? 6000 : 3000);
  }

  function section(title, ...children) {
    return h('section', { class: 'card' }, h('h2', { text: title }), children);
  }

  const screens = new Map();
  let current = '';

  function screen(route, def) { screens.set(route, def); }

  function routeFromHash() {
    const r = decodeURIComponent((location.hash || '').replace(/^#\/?/, '')).split('/')[0];
    return screens.has(r) ? r : 'till';
  }

  function render() {
    const route = routeFromHash();
    const def = screens.get(route);
    const host = document.getElementById('screen');
    if (!def || !host) return;
    current = route;
    document.body.dataset.route = route;
    for (const link of document.querySelectorAll('[data-route]')) {
      link.classList.toggle('active', link.dataset.route === route);
      if (link.dataset.route === route) link.setAttribute('aria-current', 'page'); else link.removeAttribute('aria-current');
    }
    host.replaceChildren();
    try {
      def.render(host);
    } catch (err) {
      console.error(err);
      host.append(h('div', { class: 'card error', text: 'This screen could not be shown: ' + err.message }));
    }
    document.title = (def.title ? def.title + ' · ' : '') + 'Tavrin Billing';
  }

  function go(route) {
    if (location.hash === '#' + route) render(); else location.hash = route;
  }

  function dateTime(iso) {
    const d = new Date(iso);
    return isNaN(d) ? '' : d.toLocaleDateString() + ' ' + d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  }

  window.addEventListener('hashchange', render);

  Billing.ui = { h, field, select, toast, section, screen, render, go, dateTime, current: () => current };
})();
