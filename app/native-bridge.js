/* Page side of the JSON message bridge to the desktop host.
   Loaded first: every other module talks to the host only through here, so
   request ids, timeouts and listener isolation are handled in one place. */
(function () {
  'use strict';
  const Billing = (window.Billing = window.Billing || {});

  const DEFAULT_TIMEOUT_MS = 30000;
  const UNAVAILABLE = 'Host not available: this page is not running inside Tavrin Billing.';

  let nextId = 1;
  const pending = new Map(); // id -> {resolve, reject, timer, op}
  const messageListeners = new Set();
  const printerListeners = new Set();
  const sendListeners = new Set();
  let attachedTo = null;

  function webview() {
    const chrome = window.chrome;
    const wv = chrome && chrome.webview;
    return wv && typeof wv.postMessage === 'function' ? wv : null;
  }

  function available() {
    const wv = webview();
    if (wv) attach(wv);
    return !!wv;
  }

  // The host may inject its object after our script ran, so attaching is
  // retried on every send rather than only once at load time.
  function attach(wv) {
    if (attachedTo === wv || typeof wv.addEventListener !== 'function') return;
    wv.addEventListener('message', (e) => receive(e ? e.data : undefined));
    attachedTo = wv;
  }

  function notify(set, value) {
    // One broken subscriber must never stop replies reaching the others.
    for (const fn of Array.from(set)) {
      try { fn(value); } catch (err) { console.error('Bridge listener failed', err); }
    }
  }

  function subscribe(set, fn) {
    if (typeof fn !== 'function') throw new TypeError('Listener must be a function.');
    set.add(fn);
    return () => set.delete(fn);
  }

  function receive(data) {
    let msg = data;
    if (typeof msg === 'string') {
      try { msg = JSON.parse(msg); } catch (_) { /* keep the raw text for listeners */ }
    }
    notify(messageListeners, msg);
    if (!msg || typeof msg !== 'object' || Array.isArray(msg)) return;
    if (msg.event === 'printer-result') {
      notify(printerListeners, msg);
      return;
    }
    if (!pending.has(msg.id)) return; // late or foreign reply
    const entry = pending.get(msg.id);
    pending.delete(msg.id);
    clearTimeout(entry.timer);
    if (msg.ok === true) {
      entry.resolve(msg.result);
    } else {
      const text = typeof msg.error === 'string' && msg.error ? msg.error : 'The host reported a failure.';
      const err = new Error(text);
      err.op = entry.op;
      err.reply = msg;
      entry.reject(err);
    }
  }

  function send(obj) {
    const wv = webview();
    if (!wv) throw new Error(UNAVAILABLE);
    attach(wv);
    wv.postMessage(obj);
    notify(sendListeners, obj);
  }

  function request(op, payload, options) {
    if (typeof op !== 'string' || !op) return Promise.reject(new TypeError('Request kind must be a non-empty string.'));
    if (!available()) return Promise.reject(new Error(UNAVAILABLE));
    const opts = options || {};
    const timeoutMs = Number.isFinite(opts.timeoutMs) && opts.timeoutMs > 0 ? opts.timeoutMs : DEFAULT_TIMEOUT_MS;
    const id = nextId++;
    const message = { op, id };
    if (payload && typeof payload === 'object') {
      for (const key of Object.keys(payload)) {
        if (key !== 'op' && key !== 'id') message[key] = payload[key];
      }
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        if (!pending.has(id)) return;
        pending.delete(id);
        const wait = timeoutMs >= 1000 ? Math.round(timeoutMs / 1000) + ' s' : timeoutMs + ' ms';
        const err = new Error('No answer from the host for "' + op + '" within ' + wait + '.');
        err.op = op;
        err.timeout = true;
        reject(err);
      }, timeoutMs);
      pending.set(id, { resolve, reject, timer, op });
      try {
        send(message);
      } catch (err) {
        clearTimeout(timer);
        pending.delete(id);
        reject(err instanceof Error ? err : new Error(String(err)));
      }
    });
  }

  function printer(action, printerId, extra) {
    const id = Number(printerId);
    const message = { op: 'printer', action: String(action || ''), printerId: Number.isInteger(id) && id > 0 ? id : 0 };
    if (extra && typeof extra === 'object') {
      for (const key of Object.keys(extra)) {
        if (!(key in message)) message[key] = extra[key];
      }
    }
    send(message);
    return message;
  }

  // Convenience for screens that want "the next result for this printer".
  function printerAwait(action, printerId, extra, options) {
    const timeoutMs = (options && options.timeoutMs) || 60000;
    return new Promise((resolve, reject) => {
      let off = () => {};
      const timer = setTimeout(() => { off(); reject(new Error('The printer did not answer within ' + Math.round(timeoutMs / 1000) + ' s.')); }, timeoutMs);
      off = subscribe(printerListeners, (evt) => {
        if (Number(evt.printerId) !== Number(printerId)) return;
        off();
        clearTimeout(timer);
        if (evt.ok === true) resolve(evt.result);
        else reject(new Error(typeof evt.error === 'string' ? evt.error : 'The printer reported a failure.'));
      });
      try { printer(action, printerId, extra); } catch (err) { off(); clearTimeout(timer); reject(err); }
    });
  }

  function post(raw) {
    const wv = webview();
    if (!wv) throw new Error(UNAVAILABLE);
    attach(wv);
    wv.postMessage(raw);
    notify(sendListeners, raw);
  }

  // Payloads for documents and receipts travel as standard Base64.
  function base64FromBytes(bytes) {
    let binary = '';
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    }
    return btoa(binary);
  }

  function base64FromText(text) {
    return base64FromBytes(new TextEncoder().encode(String(text)));
  }

  Billing.bridge = {
    request,
    printer,
    printerAwait,
    post,
    available,
    onMessage: (fn) => subscribe(messageListeners, fn),
    onPrinterResult: (fn) => subscribe(printerListeners, fn),
    onSend: (fn) => subscribe(sendListeners, fn),
    pendingCount: () => pending.size,
    base64FromBytes,
    base64FromText,
    UNAVAILABLE,
  };

  available();
})();
