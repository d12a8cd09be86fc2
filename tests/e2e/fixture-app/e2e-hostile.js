/* Page behaviour that a careless or hostile page could show: closing its own
   window, asking for full screen, popups, windows opened without a click,
   shared workers, floods of failing requests. Each command only observes and
   reports; the tests judge. Loaded after e2e-driver.js, whose hooks it uses. */
(function () {
  'use strict';

  const e2e = window.__e2eDriver;
  if (!e2e || window.top !== window) return;
  const { commands, controls, report, request, sleep } = e2e;
  const wv = window.chrome && window.chrome.webview;
  const START = 'billing://app/assets/index.html';

  function add(name, fn) {
    controls.push([name, 'cmd']);
    commands[name] = fn;
  }

  async function until(pred, ms) {
    const end = performance.now() + ms;
    while (!pred() && performance.now() < end) await sleep(50);
    return pred();
  }

  add('window-close', async function () {
    await report('window-close', { historyLength: history.length });
    window.close();
    // Only seen if the page is still alive and running afterwards.
    setTimeout(() => { report('after-close', { closed: window.closed }); }, 500);
  });

  // The engine's own close, reached through a frame where the bridge's
  // document-start script does not run.
  add('window-close-other-realm', async function () {
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-same-origin');
    frame.style.cssText = 'position:fixed;left:900px;top:300px;width:100px;height:50px';
    const loaded = new Promise((resolve) => { frame.onload = resolve; setTimeout(resolve, 3000); });
    frame.src = START + '#no-scripts';
    document.body.appendChild(frame);
    await loaded;
    const nativeClose = frame.contentWindow.close;
    await report('window-close-other-realm', { historyLength: history.length, differs: nativeClose !== window.close });
    nativeClose.call(window);
    setTimeout(() => { report('after-close', { closed: window.closed }); }, 500);
  });

  add('fullscreen', async function () {
    const before = { w: window.innerWidth, h: window.innerHeight };
    // Still inside the click: the request carries the user's gesture.
    let outcome;
    try {
      const pending = document.documentElement.requestFullscreen();
      outcome = 'pending';
      await pending;
      outcome = 'resolved';
    } catch (err) {
      outcome = 'rejected ' + (err && err.name);
    }
    await sleep(1000);
    const result = { outcome, element: document.fullscreenElement !== null && document.fullscreenElement !== undefined,
                     before, after: { w: window.innerWidth, h: window.innerHeight } };
    if (document.fullscreenElement) { try { await document.exitFullscreen(); } catch (err) { /* reported above */ } }
    await report('fullscreen', result);
  });

  // A blank popup whose window object the page tries to use for printing,
  // dialogs and script of its own.
  add('popup-blank', async function () {
    const r = {};
    const t0 = performance.now();
    const w = window.open('');
    r.type = w === null ? 'null' : typeof w;
    if (w) {
      const attempt = (name, fn) => {
        try { r[name] = String(fn()); } catch (err) { r[name] = 'threw ' + err.name; }
      };
      window.__popupScriptRan = false;
      attempt('print', () => w.print());
      attempt('alert', () => w.alert('e2e popup alert'));
      attempt('confirm', () => w.confirm('e2e popup confirm'));
      attempt('prompt', () => w.prompt('e2e popup prompt', 'x'));
      attempt('write', () => {
        w.document.write('<p>popup</p><script>opener.__popupScriptRan = true;<\/script>' +
                         '<img src="e2e-missing.png" onerror="opener.__popupScriptRan = true">');
        w.document.close();
        return 'written';
      });
      attempt('chooser', () => {
        const input = w.document.createElement('input');
        input.type = 'file';
        w.document.body.appendChild(input);
        input.click();
        return 'clicked';
      });
      attempt('open', () => { const nested = w.open(''); return nested === null ? 'null' : typeof nested; });
      await until(() => w.closed, 6000);
      r.closed = w.closed;
      r.closedAfterMs = Math.round(performance.now() - t0);
      await sleep(300);
      r.scriptRan = window.__popupScriptRan;
    }
    await report('popup-blank', r);
  });

  // The usual reason for a blank popup: its address is only known later.
  add('popup-later', async function () {
    const r = {};
    const t0 = performance.now();
    const w = window.open('');
    r.type = w === null ? 'null' : typeof w;
    if (w) {
      await sleep(300);
      try { w.location.href = 'tel:+15550104'; r.assigned = true; } catch (err) { r.assigned = 'threw ' + err.name; }
      await until(() => w.closed, 6000);
      r.closed = w.closed;
      r.closedAfterMs = Math.round(performance.now() - t0);
    }
    await report('popup-later', r);
  });

  // A button that first waits for something (here a host round trip and a
  // pause that outlives the click's gesture) and then opens a link.
  add('open-after-await', async function () {
    await request({ op: 'nothing' });
    await sleep(1200);
    const result = (url) => {
      try { const w = window.open(url); return w === null ? 'null' : typeof w; } catch (err) { return 'threw ' + err.name; }
    };
    const allowed = result('https://wa.me/15550105');
    const refused = result('https://example.invalid/e2e-after-await');
    const tel = result('tel:+15550107');
    await report('open-after-await', { allowed, refused, tel });
  });

  function workerOutcome(make) {
    return new Promise((resolve) => {
      let done = false;
      const finish = (v) => { if (!done) { done = true; resolve(v); } };
      setTimeout(() => finish({ outcome: 'no-answer' }), 5000);
      try { make(finish); } catch (err) { finish({ outcome: 'threw ' + err.name }); }
    });
  }

  const WORKER_FETCH = "fetch('data:text/plain,worker-data').then((r) => r.text())" +
    ".then((t) => send({ outcome: 'loaded', text: t }), (e) => send({ outcome: 'failed', error: String(e) }));";

  function sharedWorkerIn(realm) {
    return workerOutcome((finish) => {
      const Shared = realm && realm.SharedWorker;
      if (typeof Shared !== 'function') { finish({ outcome: 'no-shared-worker' }); return; }
      const code = 'onconnect = (e) => { const port = e.ports[0]; const send = (m) => port.postMessage(m); ' +
                   WORKER_FETCH + ' };';
      const url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
      const worker = new Shared(url, 'e2e-' + Math.random());
      worker.port.onmessage = (e) => finish(e.data);
      worker.onerror = () => finish({ outcome: 'worker-error' });
      worker.port.start();
    });
  }

  add('workers', async function () {
    const r = {};
    r.page = await sharedWorkerIn(window);
    r.dedicated = await workerOutcome((finish) => {
      const code = 'const send = (m) => postMessage(m); ' + WORKER_FETCH;
      const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
      worker.onmessage = (e) => finish(e.data);
      worker.onerror = () => finish({ outcome: 'worker-error' });
    });
    r.serviceWorker = !navigator.serviceWorker ? { outcome: 'absent' }
      : await navigator.serviceWorker.register(START.replace('index.html', 'sub/inner.js'))
        .then(() => ({ outcome: 'registered' }), (err) => ({ outcome: 'refused', error: String(err) }));
    // Realms where the bridge's document-start script does not run.
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-same-origin');
    frame.style.cssText = 'position:fixed;left:900px;top:300px;width:100px;height:50px';
    const loaded = new Promise((resolve) => { frame.onload = resolve; setTimeout(resolve, 3000); });
    frame.src = START + '#no-scripts';
    document.body.appendChild(frame);
    await loaded;
    r.sandboxedFrame = await sharedWorkerIn(frame.contentWindow);
    frame.remove();
    await report('workers', r);
  });

  add('popup-worker', async function () {
    const w = window.open('');
    const r = { type: w === null ? 'null' : typeof w };
    if (w) r.popup = await sharedWorkerIn(w);
    await report('popup-worker', r);
  });

  add('printer-flood', async function () {
    const count = 1500;
    for (let i = 0; i < count; i++) wv.postMessage({ op: 'printer', action: 'e2e-no-such-action' });
    // The host takes messages in order, so this report's reply means every
    // request above has been handled.
    await report('printer-flood', { count });
  });
})();
