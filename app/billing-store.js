/* Everything the shop keeps lives in the page's own storage; the host keeps
   no business records. Collections are written at once, the draft bill is
   written lazily (it changes on every keystroke) and forced out by flushLocal. */
(function () {
  'use strict';
  const Billing = (window.Billing = window.Billing || {});

  const PREFIX = 'tavrin.billing.';
  const KEYS = ['settings', 'items', 'invoices', 'draft', 'printers', 'staff'];
  const DRAFT_DELAY_MS = 800;

  const memory = {};
  let storage = null;
  try {
    storage = window.localStorage;
    storage.setItem(PREFIX + 'probe', '1');
    storage.removeItem(PREFIX + 'probe');
  } catch (_) {
    storage = null; // private mode or blocked storage: keep working in memory
  }

  const defaults = {
    settings: () => ({
      businessName: 'My Shop', phone: '', address: '', taxId: '', trade: 'shop',
      currency: '₹', billPrefix: 'TB', nextBillNo: 1, footer: 'Thank you, visit again!',
      demoLoaded: false, demoRemoved: false, activeStaffId: '',
    }),
    items: () => [],
    invoices: () => [],
    draft: () => null,
    printers: () => [],
    staff: () => [],
  };

  const cache = {};
  let draftTimer = null;
  let draftDirty = false;
  const changeListeners = new Set();

  function read(key) {
    if (key in cache) return cache[key];
    let value;
    try {
      const raw = storage ? storage.getItem(PREFIX + key) : memory[key];
      value = raw == null ? defaults[key]() : JSON.parse(raw);
    } catch (_) {
      value = defaults[key]();
    }
    if (key === 'settings') value = Object.assign(defaults.settings(), value);
    cache[key] = value;
    return value;
  }

  function write(key) {
    const text = JSON.stringify(cache[key]);
    if (storage) {
      try { storage.setItem(PREFIX + key, text); } catch (err) {
        console.error('Could not save ' + key, err);
        return false;
      }
    } else {
      memory[key] = text;
    }
    return true;
  }

  function set(key, value) {
    if (!KEYS.includes(key)) throw new Error('Unknown store key: ' + key);
    cache[key] = value;
    if (key === 'draft') {
      draftDirty = true;
      clearTimeout(draftTimer);
      draftTimer = setTimeout(flush, DRAFT_DELAY_MS);
    } else {
      write(key);
    }
    for (const fn of Array.from(changeListeners)) {
      try { fn(key); } catch (err) { console.error(err); }
    }
    return value;
  }

  function update(key, fn) {
    return set(key, fn(read(key)));
  }

  function flush() {
    clearTimeout(draftTimer);
    draftTimer = null;
    if (!draftDirty) return true;
    draftDirty = false;
    return write('draft');
  }

  function snapshot() {
    // The backup shape the host checks: settings object, items and invoices arrays.
    return {
      format: 'tavrin-billing-backup', version: 1, createdAt: new Date().toISOString(),
      settings: read('settings'), items: read('items'), invoices: read('invoices'),
      staff: read('staff'), printers: read('printers'), draft: read('draft'),
    };
  }

  function clearAll(keep) {
    for (const key of KEYS) {
      if (keep && keep.includes(key)) continue;
      delete cache[key];
      if (storage) storage.removeItem(PREFIX + key); else delete memory[key];
    }
    draftDirty = false;
    clearTimeout(draftTimer);
  }

  function nextBillNumber() {
    const s = read('settings');
    const n = Number.isInteger(s.nextBillNo) && s.nextBillNo > 0 ? s.nextBillNo : 1;
    set('settings', Object.assign({}, s, { nextBillNo: n + 1 }));
    return (s.billPrefix || 'TB') + '-' + String(n).padStart(4, '0');
  }

  Billing.store = {
    get: read, set, update, flush, snapshot, clearAll, nextBillNumber,
    persistent: () => !!storage,
    onChange: (fn) => { changeListeners.add(fn); return () => changeListeners.delete(fn); },
  };

  // Called by the host right before the window closes; must finish synchronously.
  window.flushLocal = function flushLocal() {
    try { return flush() ? 'flushed' : 'failed'; } catch (err) { return 'failed: ' + err.message; }
  };
  window.addEventListener('pagehide', flush);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') flush(); });
})();
