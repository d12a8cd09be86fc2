/* Status panel: shows what was sent to the host and what it answered, so
   the owner (and support on a phone call) can see why a print did not come out. */
(function () {
  'use strict';
  const Billing = window.Billing;
  const MAX_ENTRIES = 80;
  const entries = [];
  let counter = 0;

  function summarise(value) {
    if (value === undefined) return '';
    let text;
    try {
      // Long payloads (receipts, documents, backups) would drown the panel.
      text = JSON.stringify(value, (k, v) => (typeof v === 'string' && v.length > 80 ? v.slice(0, 60) + '… (' + v.length + ' chars)' : v));
    } catch (_) {
      text = String(value);
    }
    return text && text.length > 400 ? text.slice(0, 400) + '…' : text;
  }

  function log(kind, title, detail) {
    entries.unshift({ n: ++counter, at: new Date(), kind, title, detail: detail || '' });
    entries.length = Math.min(entries.length, MAX_ENTRIES);
    schedulePaint();
  }

  // A full list takes tens of milliseconds to rebuild, and a burst of host
  // messages (a batch of printer results, a page retrying) would rebuild it
  // once per message; the screen only needs it once per frame.
  let paintQueued = false;
  function schedulePaint() {
    if (paintQueued) return;
    paintQueued = true;
    requestAnimationFrame(() => {
      paintQueued = false;
      paint();
    });
  }

  function paint() {
    const list = document.getElementById('status-log');
    if (!list) return;
    const h = Billing.ui.h;
    list.replaceChildren(...entries.map((e) => h('li', { class: 'status-entry ' + e.kind },
      h('time', { text: e.at.toLocaleTimeString() }),
      h('span', { class: 'status-kind', text: e.kind }),
      h('span', { class: 'status-title', text: e.title }),
      e.detail ? h('code', { text: e.detail }) : null)));
    const count = document.getElementById('status-count');
    if (count) count.textContent = String(entries.length);
    paintHost();
  }

  function paintHost() {
    const pill = document.getElementById('host-pill');
    if (!pill) return;
    const up = Billing.bridge.available();
    pill.textContent = up ? 'Host connected' : 'Host not available';
    pill.className = 'pill ' + (up ? 'ok' : 'warn');
    const pending = document.getElementById('status-pending');
    if (pending) pending.textContent = Billing.bridge.pendingCount() ? Billing.bridge.pendingCount() + ' waiting' : '';
  }

  Billing.bridge.onSend((msg) => {
    if (msg && typeof msg === 'object' && !Array.isArray(msg)) {
      const rest = Object.assign({}, msg);
      delete rest.op; delete rest.id;
      const label = msg.op === 'printer' ? 'printer ' + msg.action + ' (printer ' + msg.printerId + ')' : String(msg.op) + ' #' + msg.id;
      log('sent', label, summarise(rest));
    } else {
      log('sent', 'raw message', summarise(msg));
    }
  });

  Billing.bridge.onMessage((msg) => {
    if (!msg || typeof msg !== 'object') { log('error', 'Unreadable host message', summarise(msg)); return; }
    if (msg.event === 'printer-result') {
      log(msg.ok ? 'event' : 'error', 'printer-result (printer ' + msg.printerId + ') ' + (msg.ok ? 'ok' : 'failed'), msg.ok ? summarise(msg.result) : msg.error);
    } else if ('id' in msg) {
      log(msg.ok ? 'reply' : 'error', 'reply #' + msg.id + (msg.ok ? ' ok' : ' failed'), msg.ok ? summarise(msg.result) : msg.error);
    } else {
      log('event', 'host message', summarise(msg));
    }
  });

  // Requests from screens go through here so failures the host never
  // answered (timeouts, no host) are logged as well as real replies.
  function request(op, payload, options) {
    return Billing.bridge.request(op, payload, options).catch((err) => {
      if (!err.reply) log('error', op + ' not answered', err.message);
      paintHost();
      throw err;
    }).finally(paintHost);
  }

  function printer(action, printerId, extra) {
    try {
      return Billing.bridge.printer(action, printerId, extra);
    } catch (err) {
      log('error', 'printer ' + action + ' not sent', err.message);
      throw err;
    }
  }

  function clear() { entries.length = 0; paint(); }

  document.addEventListener('DOMContentLoaded', () => {
    const btn = document.getElementById('status-clear');
    if (btn) btn.addEventListener('click', clear);
    const toggle = document.getElementById('status-toggle');
    // On a small screen the log would cover the bill; start it folded there.
    if (toggle && window.innerHeight < 600) {
      document.body.classList.remove('status-open');
      toggle.setAttribute('aria-expanded', 'false');
    }
    if (toggle) toggle.addEventListener('click', () => {
      const open = document.body.classList.toggle('status-open');
      toggle.setAttribute('aria-expanded', String(open));
    });
    if (!Billing.bridge.available()) log('warn', 'Host not available', 'Running in a plain browser: bills work, printing and saving need the desktop app.');
    paint();
  });

  Billing.status = { log, request, printer, clear, entries: () => entries.slice() };
})();
