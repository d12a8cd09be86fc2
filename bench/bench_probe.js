/* Added to the app's page for the host benchmark only (bench/host_bench.py).
   It takes the load event's time, then measures bridge round trips and one
   30 MB request, and reports the figures to the driver. In the billing host
   it talks through window.chrome.webview and reports by opening a "tel:"
   link, which the driver's stand-in handler writes down; in the bare WebKitGTK
   program it uses that program's plain script-message handlers. */
(function () {
  'use strict';

  const ROUND_TRIPS = 1000;
  const LARGE_BYTES = 30 * 1000 * 1000;
  const wv = window.chrome && window.chrome.webview;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const bare = !wv && handlers && handlers.benchReply;

  let nextId = 8000000000000;
  const pending = new Map();
  if (wv) {
    wv.addEventListener('message', (e) => {
      const d = e.data;
      const done = d && pending.get(d.id);
      if (done) { pending.delete(d.id); done(d); }
    });
  }
  // What the bare program's event-style channel calls with each reply.
  window.__benchDispatch = (text) => {
    const d = JSON.parse(text);
    const done = pending.get(d.id);
    if (done) { pending.delete(d.id); done(d); }
  };

  function hostRequest(extra) {
    return new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      wv.postMessage(Object.assign({ op: 'nothing', id }, extra));
    });
  }

  function bareEventRequest(extra) {
    return new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      handlers.benchEvent.postMessage(JSON.stringify(Object.assign({ op: 'nothing', id }, extra)));
    });
  }

  function bareReplyRequest(extra) {
    return handlers.benchReply.postMessage(JSON.stringify(Object.assign({ op: 'nothing', id: nextId++ }, extra)));
  }

  function report(obj) {
    const text = JSON.stringify(obj);
    if (wv) wv.postMessage({ op: 'openExternal', id: nextId++, url: 'tel:bench.' + encodeURIComponent(text) });
    else if (bare) handlers.benchReport.postMessage(text);
  }

  function stats(samples) {
    const s = samples.slice().sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return { median: at(0.5), p10: at(0.1), p90: at(0.9), mean: s.reduce((a, b) => a + b, 0) / s.length, n: s.length };
  }

  // The page's clock ticks in whole milliseconds, so round trips are timed
  // in groups: the median is over the groups' means.
  const GROUP = 50;
  async function roundTrips(request) {
    for (let i = 0; i < 50; i++) await request();  // warm-up
    const samples = [];
    const t0 = performance.now();
    for (let g = 0; g < ROUND_TRIPS / GROUP; g++) {
      const start = performance.now();
      for (let i = 0; i < GROUP; i++) await request();
      samples.push((performance.now() - start) / GROUP);
    }
    return Object.assign(stats(samples), { overallMean: (performance.now() - t0) / ROUND_TRIPS });
  }

  async function large(request) {
    const pad = 'a'.repeat(LARGE_BYTES - 64);
    const t0 = performance.now();
    const reply = await request({ pad });
    return { ms: performance.now() - t0, answered: !!reply };
  }

  async function run() {
    // The app's status panel rebuilds its whole list once a frame while host
    // messages arrive (tens of milliseconds a frame with a full list); that
    // is the page's own work, which the bare program never sets off. Without
    // the list the panel stops painting and the figures are the bridge's.
    const log = document.getElementById('status-log');
    if (log) log.remove();
    const result = { kind: 'done' };
    if (wv) {
      result.roundTrip = await roundTrips(() => hostRequest());
      result.large = await large(hostRequest);
    } else if (bare) {
      result.roundTrip = await roundTrips(() => bareReplyRequest());
      result.roundTripEvent = await roundTrips(() => bareEventRequest());
      result.large = await large(bareReplyRequest);
    }
    report(result);
    // Kept running by the driver's paired runs only; otherwise it is stopped
    // here.
    if (wv) report({ kind: 'paired', slots: await pairedSlots(() => hostRequest(), 0) });
    else if (bare) report({ kind: 'paired', slots: await pairedSlots(() => bareReplyRequest(), 1) });
  }

  // Paired runs: the host and the bare program run side by side and take
  // turns by the wall clock, the host in even slots and the bare program in
  // odd ones, so whatever else the machine does in a given second weighs on
  // both alike. Each slot gives the mean of the round trips that fit in it.
  const SLOT_MS = 200;
  const SLOT_TAIL_MS = 15;  // the last round trip must not spill into the other's turn
  const PAIRED_SLOTS = 40;
  async function pairedSlots(request, parity) {
    const slots = [];
    while (slots.length < PAIRED_SLOTS) {
      let slot = Math.floor(Date.now() / SLOT_MS) + 1;
      if (slot % 2 !== parity) slot++;
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, slot * SLOT_MS - Date.now())));
      const end = (slot + 1) * SLOT_MS - SLOT_TAIL_MS;
      let n = 0;
      const t0 = performance.now();
      while (Date.now() < end) { await request(); n++; }
      if (n > 0) slots.push({ slot, n, ms: (performance.now() - t0) / n });
    }
    return slots;
  }

  window.addEventListener('load', () => {
    const nav = performance.getEntriesByType('navigation')[0];
    const loadAt = performance.timeOrigin + (nav ? nav.loadEventStart : performance.now());
    report({ kind: 'load', loadAt, timeOrigin: performance.timeOrigin,
             responseEnd: nav ? nav.responseEnd : null, domContentLoaded: nav ? nav.domContentLoadedEventStart : null });
    // The driver reads memory a second after load; the measuring starts once
    // the first picture is drawn, which takes seconds of software rendering
    // under Xvfb and would otherwise compete with the round trips.
    setTimeout(run, 6000);
  });
})();
