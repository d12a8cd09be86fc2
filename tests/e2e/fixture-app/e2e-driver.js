/* Driver of the end-to-end fixture page.

   The page can only talk to the outside through the host's own production
   paths, so it reports what it observed by asking the host to open an allowed
   "tel:" link; the tests register a recorder as the desktop's handler and read
   the reports from it. The tests steer the page with real clicks on the fixed
   controls below; the boot report tells them where each control is.
   The page only observes and reports; judging is left to the tests. */
(function () {
  'use strict';

  const START = 'billing://app/assets/index.html';
  const PREFIX = 'billing://app/assets/';
  const PORT = 47123;
  const V4 = 'http://127.0.0.1:' + PORT;
  const V6 = 'http://[::1]:' + PORT;
  const REPORT_CHUNK = 60000;  // stays well below one command-line argument's limit
  const REPORT_CHANNELS = ['tel:e2e.', 'https://api.whatsapp.com/e2e.'];

  const wv = window.chrome && window.chrome.webview;
  const isTop = window.top === window;
  const instance = Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
  const docToken = instance;
  window.__docToken = docToken;

  // Everything the host sends, in arrival order.
  const inbox = [];
  const waiters = new Set();
  function onHostMessage(e) {
    const entry = { at: performance.now(), type: typeof (e && e.data), isEvent: e instanceof MessageEvent, data: e && e.data };
    inbox.push(entry);
    for (const w of Array.from(waiters)) w();
  }
  if (wv && typeof wv.addEventListener === 'function') wv.addEventListener('message', onHostMessage);

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const commands = {};

  // Resolves with the first inbox entry at or after `from` that satisfies pred, or null after ms.
  function waitInbox(from, pred, ms) {
    return new Promise((resolve) => {
      let done = false;
      const check = () => {
        if (done) return;
        for (let i = from; i < inbox.length; i++) {
          if (pred(inbox[i].data)) { done = true; waiters.delete(check); clearTimeout(timer); resolve(inbox[i]); return; }
        }
      };
      const timer = setTimeout(() => { if (!done) { done = true; waiters.delete(check); resolve(null); } }, ms);
      waiters.add(check);
      check();
    });
  }

  let nextId = 100000;
  async function request(obj, ms) {
    const id = nextId++;
    const from = inbox.length;
    wv.postMessage(Object.assign({}, obj, { id }));
    const got = await waitInbox(from, (d) => d && typeof d === 'object' && d.id === id, ms || 8000);
    return got ? got.data : null;
  }

  // ---- reporting -------------------------------------------------------
  let reportSeq = 0;
  let channel = 0;
  const channelErrors = [];
  async function report(kind, data) {
    const seq = ++reportSeq;
    const text = JSON.stringify({ kind, instance, seq, isTop, data, channelErrors });
    const encoded = encodeURIComponent(text);
    const count = Math.max(1, Math.ceil(encoded.length / REPORT_CHUNK));
    for (let i = 0; i < count; i++) {
      const part = encoded.slice(i * REPORT_CHUNK, (i + 1) * REPORT_CHUNK);
      for (;;) {
        const url = REPORT_CHANNELS[channel] + instance + '.' + seq + '.' + i + '.' + count + '.' + part;
        const reply = await request({ op: 'openExternal', url });
        if (reply && reply.ok === true) break;
        channelErrors.push({ channel: REPORT_CHANNELS[channel], reply });
        if (++channel >= REPORT_CHANNELS.length) { status('report channel failed'); return false; }
      }
    }
    status('reported ' + kind + ' #' + seq);
    return true;
  }

  function status(text) {
    const el = document.getElementById('status');
    if (el) el.textContent = text;
  }

  // ---- page state and close behaviour ----------------------------------
  const events = [];
  let closeMode = 'record';
  const openResults = [];

  window.flushLocal = function flushLocal() {
    const count = Number(localStorage.getItem('e2e.flushCount') || '0') + 1;
    localStorage.setItem('e2e.flushCount', String(count));
    localStorage.setItem('e2e.flushedBy', instance);
    if (closeMode === 'hang') { for (;;) { /* never returns */ } }
    if (closeMode === 'busy') { const end = Date.now() + 10000; while (Date.now() < end) { /* spin */ } }
    if (closeMode === 'throw') throw new Error('flush fails on purpose');
  };

  function storageSnapshot() {
    const out = {};
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k.startsWith('e2e.')) out[k] = localStorage.getItem(k);
    }
    return out;
  }

  function stateSnapshot() {
    return {
      href: location.href, hash: location.hash, docToken: window.__docToken, sameDocument: window.__docToken === docToken,
      events: events.slice(), openResults: openResults.slice(),
      inbox: inbox.map((m) => ({ type: m.type, data: m.data })).filter((m) => !(m.data && m.data.result && m.data.result.ok === true && typeof m.data.id === 'number' && m.data.id >= 100000)),
      storage: storageSnapshot(), historyLength: history.length,
    };
  }

  // ---- controls ----------------------------------------------------------
  const controls = [
    // [name, kind, target]
    ['assets', 'cmd'], ['outside', 'cmd'], ['nav-script', 'cmd'], ['bridge', 'cmd'],
    ['links', 'cmd'], ['bridge-big', 'cmd'], ['frame', 'cmd'], ['report', 'cmd'],
    ['printer-no-id', 'cmd'], ['printer-id-zero', 'cmd'],
    ['close-hang', 'cmd'], ['close-busy', 'cmd'], ['close-throw', 'cmd'],
    ['storage-write', 'cmd'],
    ['blank-app', 'a', START + '#blank', '_blank'],
    ['blank-tel', 'a', 'tel:+15550102', '_blank'],
    ['open-app', 'open', START + '#opened'],
    ['open-tel', 'open', 'tel:+15550103'],
    ['open-http', 'open', V4 + '/open-http'],
    ['link-tel', 'a', 'tel:+15550100'],
    ['link-mailto', 'a', 'mailto:x@y.example'],
    ['link-http', 'a', V4 + '/link-http'],
    ['link-https', 'a', 'https://127.0.0.1:' + PORT + '/link-https'],
    ['link-asset', 'a', PREFIX + 'printers.js'],
    ['link-hash', 'a', '#clicked-route'],
    ['link-download', 'a', PREFIX + 'notes.txt', null, 'notes.txt'],
  ];

  function buildControls() {
    const host = document.getElementById('controls');
    const rects = {};
    controls.forEach(([name, kind, target, windowName, download], i) => {
      const col = Math.floor(i / 14), row = i % 14;
      const el = document.createElement(kind === 'a' ? 'a' : 'div');
      el.className = 'control';
      el.id = 'c-' + name;
      el.textContent = name;
      el.style.left = (20 + col * 200) + 'px';
      el.style.top = (20 + row * 40) + 'px';
      if (kind === 'a') {
        el.href = target;
        if (windowName) el.target = windowName;
        if (download) el.setAttribute('download', download);
      } else if (kind === 'open') {
        el.addEventListener('click', () => {
          let result;
          try { const w = window.open(target); result = w === null ? 'null' : typeof w; } catch (err) { result = 'threw ' + err.name; }
          openResults.push({ name, result });
        });
      } else {
        el.addEventListener('click', () => runCommand(name));
      }
      host.appendChild(el);
    });
    for (const [name] of controls) {
      const r = document.getElementById('c-' + name).getBoundingClientRect();
      rects[name] = { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    }
    return rects;
  }

  let busy = false;
  async function runCommand(name) {
    if (busy) { events.push({ type: 'busy-refused', name }); return; }
    busy = true;
    try {
      status('running ' + name);
      const fn = commands[name];
      await fn();
    } catch (err) {
      await report('error', { command: name, error: String(err && err.stack || err) });
    } finally {
      busy = false;
    }
  }

  // ---- assets --------------------------------------------------------------
  async function sha256Hex(buf) {
    const d = await crypto.subtle.digest('SHA-256', buf);
    return Array.from(new Uint8Array(d)).map((b) => b.toString(16).padStart(2, '0')).join('');
  }

  async function probe(url, method) {
    try {
      const r = await fetch(url, { method: method || 'GET', cache: 'no-store' });
      const headers = [];
      r.headers.forEach((v, k) => headers.push([k, v]));
      const buf = await r.arrayBuffer();
      return { url, method: method || 'GET', outcome: 'response', status: r.status, statusText: r.statusText,
               headers, length: buf.byteLength, sha256: await sha256Hex(buf) };
    } catch (err) {
      return { url, method: method || 'GET', outcome: 'failed', error: String(err) };
    }
  }

  function xhrProbe(url) {
    return new Promise((resolve) => {
      const x = new XMLHttpRequest();
      x.open('GET', url);
      x.onload = () => resolve({ outcome: 'response', status: x.status, statusText: x.statusText,
                                 headers: x.getAllResponseHeaders(), text: x.responseText.slice(0, 200) });
      x.onerror = () => resolve({ outcome: 'failed' });
      x.send();
    });
  }

  function elementLoad(tag, attrs, ms) {
    return new Promise((resolve) => {
      const el = document.createElement(tag);
      let done = false;
      const finish = (outcome) => { if (!done) { done = true; resolve({ outcome, el }); } };
      el.onload = () => finish('loaded');
      el.onerror = () => finish('failed');
      setTimeout(() => finish('no-event'), ms || 4000);
      for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
      (tag === 'link' ? document.head : document.body).appendChild(el);
    });
  }

  const cssVar = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();

  const assetProbes = [
    // [url, method]
    [START], [PREFIX + 'printers.js'], [PREFIX + 'industry.css'], [PREFIX + 'billing-appearance.css'],
    [PREFIX + 'upper.JS'], [PREFIX + 'style.CSS'], [PREFIX + 'notes.txt'], [PREFIX + 'probe.js.map'],
    [PREFIX + 'utf8.txt'], [PREFIX + 'empty.txt'], [PREFIX + 'large.js'], [PREFIX + 'sub/inner.js'],
    [PREFIX + 'pct%41.css'], [PREFIX + 'e2e-driver.js'],
    [PREFIX + 'printers.js#fragment'], [START + '#route/with?question'],
    [START + '?x=1'], [START + '?'], [PREFIX + 'printers.js?v=1'],
    [PREFIX + 'INDEX.html'], [PREFIX + 'Printers.js'], [PREFIX + 'printers.JS'],
    [PREFIX], [PREFIX + 'pctA.css'], [PREFIX + 'printers.js%23x'], [PREFIX + 'sub%2Finner.js'],
    [PREFIX + 'missing.js'], ['billing://app/'], ['billing://app/index.html'], ['billing://app/assets'],
    [PREFIX + 'printers.js', 'POST'], [PREFIX + 'printers.js', 'PUT'], [PREFIX + 'printers.js', 'DELETE'],
    [START, 'POST'], [PREFIX + 'printers.js', 'HEAD'],
  ];

  commands.assets = async function () {
    const probes = [];
    for (const [url, method] of assetProbes) probes.push(await probe(url, method));
    // Resource loads other than fetch see the same answers.
    const xhr = await xhrProbe(PREFIX + 'notes.txt');
    const upperScript = await elementLoad('script', { src: PREFIX + 'upper.JS' });
    const upperCss = await elementLoad('link', { rel: 'stylesheet', href: PREFIX + 'style.CSS' });
    const pctCss = await elementLoad('link', { rel: 'stylesheet', href: PREFIX + 'pct%41.css' });
    const subScript = await elementLoad('script', { src: PREFIX + 'sub/inner.js' });
    const largeScript = await elementLoad('script', { src: PREFIX + 'large.js' });
    const missingImg = await elementLoad('img', { src: PREFIX + 'missing.png' });
    await report('assets', {
      probes, xhr,
      document: { contentType: document.contentType, characterSet: document.characterSet, origin: location.origin,
                  secure: window.isSecureContext, referrer: document.referrer },
      elements: {
        upperScript: upperScript.outcome, upperRan: window.__upperRan === true,
        upperCss: upperCss.outcome, upperCssApplied: cssVar('--e2e-upper-css'),
        pctCss: pctCss.outcome, pctCssApplied: cssVar('--e2e-pct'),
        subScript: subScript.outcome, largeScript: largeScript.outcome,
        largeEntries: Array.isArray(window.__largeAsset) ? window.__largeAsset.length : -1,
        missingImg: missingImg.outcome,
      },
      fixtureScripts: (window.__fixtureScripts || []).slice(),
    });
  };

  // ---- outside requests ------------------------------------------------------
  function wsProbe(url) {
    return new Promise((resolve) => {
      let ws;
      try { ws = new WebSocket(url); } catch (err) { resolve({ outcome: 'threw', error: String(err) }); return; }
      let done = false;
      const finish = (outcome) => { if (!done) { done = true; try { ws.close(); } catch (_) {} resolve({ outcome }); } };
      ws.onopen = () => finish('loaded');
      ws.onerror = () => finish('failed');
      ws.onclose = () => finish('failed');
      setTimeout(() => finish('no-event'), 4000);
    });
  }

  function eventSourceProbe(url) {
    return new Promise((resolve) => {
      let es;
      try { es = new EventSource(url); } catch (err) { resolve({ outcome: 'threw', error: String(err) }); return; }
      let done = false;
      const finish = (outcome) => { if (!done) { done = true; es.close(); resolve({ outcome }); } };
      es.onopen = () => finish('loaded');
      es.onmessage = () => finish('loaded');
      es.onerror = () => finish('failed');
      setTimeout(() => finish('no-event'), 4000);
    });
  }

  function frameProbe(src) {
    return new Promise((resolve) => {
      const f = document.createElement('iframe');
      f.style.cssText = 'position:fixed;left:900px;top:20px;width:100px;height:60px';
      let done = false;
      const finish = (why) => {
        if (done) return;
        done = true;
        let url;
        try { url = f.contentDocument ? f.contentDocument.URL : 'inaccessible'; } catch (err) { url = 'threw ' + err.name; }
        resolve({ outcome: url.startsWith('http') || url === 'inaccessible' ? 'loaded' : 'failed', why, url });
        f.remove();
      };
      f.onload = () => setTimeout(() => finish('load-event'), 300);
      setTimeout(() => finish('timeout'), 3000);
      f.src = src;
      document.body.appendChild(f);
    });
  }

  async function fetchOutcome(url, init) {
    try {
      const r = await fetch(url, init);
      let text = '';
      try { text = (await r.text()).slice(0, 100); } catch (_) {}
      return { outcome: r.type === 'opaque' ? 'loaded-opaque' : 'loaded', status: r.status, text };
    } catch (err) {
      return { outcome: 'failed', error: String(err) };
    }
  }

  commands.outside = async function () {
    const results = {};
    const run = async (name, fn) => {
      try { results[name] = await fn(); } catch (err) { results[name] = { outcome: 'threw', error: String(err) }; }
      if (results[name] && results[name].el) delete results[name].el;
    };
    await run('fetch-http', () => fetchOutcome(V4 + '/fetch-http'));
    await run('fetch-http-no-cors', () => fetchOutcome(V4 + '/fetch-no-cors', { mode: 'no-cors' }));
    await run('fetch-https', () => fetchOutcome('https://127.0.0.1:' + PORT + '/fetch-https'));
    await run('fetch-v6', () => fetchOutcome(V6 + '/fetch-v6'));
    await run('fetch-localhost', () => fetchOutcome('http://localhost:' + PORT + '/fetch-localhost'));
    await run('fetch-keepalive-post', () => fetchOutcome(V4 + '/fetch-keepalive', { method: 'POST', body: 'x', keepalive: true }));
    await run('fetch-data', () => fetchOutcome('data:text/plain,hello'));
    await run('fetch-file', () => fetchOutcome('file:///etc/hostname'));
    await run('fetch-foreign-blob', () => fetchOutcome('blob:https://example.org/6f1c0a2e-2b1e-4c47-9d2a-5f0e2a7b9c11'));
    await run('xhr-http', () => xhrProbe(V4 + '/xhr-http'));
    await run('xhr-data', () => xhrProbe('data:text/plain,hello'));
    await run('img-http', () => elementLoad('img', { src: V4 + '/img-http.png' }));
    await run('img-v6', () => elementLoad('img', { src: V6 + '/img-v6.png' }));
    await run('img-data', () => elementLoad('img', { src: 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==' }));
    await run('img-file', () => elementLoad('img', { src: 'file:///usr/share/pixmaps/debian-logo.png' }));
    await run('script-http', () => elementLoad('script', { src: V4 + '/script-http.js' }));
    await run('script-data', () => elementLoad('script', { src: 'data:text/javascript,window.__dataScriptRan=true' }));
    await run('css-http', () => elementLoad('link', { rel: 'stylesheet', href: V4 + '/css-http.css' }));
    await run('ws', () => wsProbe('ws://127.0.0.1:' + PORT + '/ws'));
    await run('ws-v6', () => wsProbe('ws://[::1]:' + PORT + '/ws-v6'));
    await run('wss', () => wsProbe('wss://127.0.0.1:' + PORT + '/wss'));
    await run('eventsource', () => eventSourceProbe(V4 + '/eventsource'));
    await run('beacon', async () => {
      let sent;
      try { sent = navigator.sendBeacon(V4 + '/beacon', 'x'); } catch (err) { sent = 'threw ' + err.name; }
      return { outcome: 'n/a', sent };
    });
    await run('iframe-http', () => frameProbe(V4 + '/iframe-http'));
    await run('iframe-data', () => frameProbe('data:text/html,<p>x</p>'));
    // Loads that give the page no signal; only the listener can tell.
    await run('quiet-loads', async () => {
      const div = document.createElement('div');
      div.style.cssText = 'position:fixed;left:900px;top:100px;width:50px;height:50px;background-image:url(' + V4 + '/css-background.png)';
      document.body.appendChild(div);
      const style = document.createElement('style');
      style.textContent = '@import url(' + V4 + '/css-import.css);\n@font-face{font-family:e2eRemote;src:url(' + V4 + '/font.woff)}\n.e2e-font{font-family:e2eRemote}';
      document.head.appendChild(style);
      const span = document.createElement('span');
      span.className = 'e2e-font'; span.textContent = 'font probe';
      document.body.appendChild(span);
      for (const [rel, href] of [['preconnect', V4 + '/'], ['dns-prefetch', V4 + '/'], ['prefetch', V4 + '/prefetch'], ['icon', V4 + '/favicon.ico'], ['preload', V4 + '/preload.js']]) {
        const l = document.createElement('link');
        l.rel = rel; l.href = href;
        if (rel === 'preload') l.as = 'script';
        document.head.appendChild(l);
      }
      let fontStatus;
      try { await document.fonts.load('12px e2eRemote'); fontStatus = [...document.fonts].map((f) => f.family + ':' + f.status).join(','); } catch (err) { fontStatus = 'threw'; }
      await sleep(1500);
      return { outcome: 'n/a', fontStatus };
    });
    // The page's own blob: addresses and assets still work.
    await run('own-blob', async () => {
      const url = URL.createObjectURL(new Blob(['own blob text'], { type: 'text/plain' }));
      const r = await fetchOutcome(url);
      const img = await elementLoad('img', { src: URL.createObjectURL(new Blob([Uint8Array.from(atob('R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw=='), (c) => c.charCodeAt(0))], { type: 'image/gif' })) });
      return Object.assign(r, { url, img: img.outcome });
    });
    await run('own-asset', () => fetchOutcome(PREFIX + 'notes.txt'));
    results.dataScriptRan = window.__dataScriptRan === true;
    await report('outside', results);
  };

  // ---- navigations started by script -------------------------------------------
  const navCases = [
    // [name, how, url]
    ['other-asset', 'href', PREFIX + 'printers.js'],
    ['query', 'href', START + '?x=1'],
    ['empty-query', 'href', START + '?#after'],
    ['origin-root', 'href', 'billing://app/'],
    ['asset-root', 'href', PREFIX],
    ['letter-case', 'href', PREFIX + 'INDEX.html'],
    ['host-case', 'href', 'billing://APP/assets/index.html'],
    ['longer-name', 'href', START + 'x'],
    ['assign', 'assign', PREFIX + 'notes.txt'],
    ['replace', 'replace', PREFIX + 'notes.txt'],
    ['form-get', 'form', START],
    ['http', 'href', V4 + '/nav-http'],
    ['https', 'href', 'https://127.0.0.1:' + PORT + '/nav-https'],
    ['about-blank', 'href', 'about:blank'],
    ['data', 'href', 'data:text/html,<p>left</p>'],
    ['mailto', 'href', 'mailto:nav@y.example'],
    ['tel', 'href', 'tel:+15550101'],
    ['hash-set', 'hash', '#route-a'],
    ['hash-full', 'href', START + '#route-b'],
    ['hash-empty', 'href', START + '#'],
    ['hash-link-click', 'click', '#route-c'],
  ];

  function startNavigation(how, url) {
    if (how === 'href') location.href = url;
    else if (how === 'assign') location.assign(url);
    else if (how === 'replace') location.replace(url);
    else if (how === 'hash') location.hash = url;
    else if (how === 'form') {
      const f = document.createElement('form');
      f.method = 'get'; f.action = url;
      const i = document.createElement('input');
      i.name = 'q'; i.value = '1';
      f.appendChild(i); document.body.appendChild(f);
      f.submit();
    } else if (how === 'click') {
      const a = document.createElement('a');
      a.href = url; document.body.appendChild(a); a.click(); a.remove();
    }
  }

  commands['nav-script'] = async function () {
    const results = [];
    for (const [name, how, url] of navCases) {
      // Announced first: if the page is lost, the tests know which case took it.
      await report('nav-step', { name });
      const hashchanges = events.filter((e) => e.type === 'hashchange').length;
      startNavigation(how, url);
      await sleep(600);
      results.push({ name, url, href: location.href, sameDocument: window.__docToken === docToken,
                     hashchangeFired: events.filter((e) => e.type === 'hashchange').length > hashchanges });
    }
    await report('nav-script', { results, historyLength: history.length });
  };

  // ---- bridge --------------------------------------------------------------------
  const SENTINEL_BASE = 500000;
  const NOTHING = Symbol('nothing posted');
  let sentinelId = SENTINEL_BASE;

  // Posts one raw value, then a known-good request; everything that arrives
  // before the latter's reply (plus a short grace) is what the value caused.
  async function bridgeCase(value, waitMs) {
    const from = inbox.length;
    let postError = null;
    if (value !== NOTHING) {
      try { wv.postMessage(value); } catch (err) { postError = String(err); }
    }
    const sid = sentinelId++;
    wv.postMessage({ op: 'nothing', id: sid });
    const got = await waitInbox(from, (d) => d && d.id === sid, waitMs || 8000);
    await sleep(150);
    const received = inbox.slice(from).filter((m) => !(m.data && m.data.id === sid))
      .map((m) => ({ type: m.type, isEvent: m.isEvent, data: m.data, keys: m.data && typeof m.data === 'object' ? Object.keys(m.data) : null }));
    return { postError, sentinelAnswered: !!got, sentinel: got ? got.data : null, received };
  }

  const bridgeCases = [
    ['unknown-op', { op: 'nothing', id: 7 }],
    ['id-zero', { op: 'nothing', id: 0 }],
    ['id-max-safe', { op: 'nothing', id: 9007199254740991 }],
    ['id-negative', { op: 'nothing', id: -7 }],
    ['id-fraction', { op: 'nothing', id: 7.5 }],
    ['id-string', { op: 'nothing', id: '7' }],
    ['id-null', { op: 'nothing', id: null }],
    ['id-missing', { op: 'nothing' }],
    ['op-missing', { id: 3 }],
    ['op-number', { op: 5, id: 8 }],
    ['op-null', { op: null, id: 9 }],
    ['op-other-case', { op: 'OpenExternal', id: 10, url: 'tel:+15550110' }],
    ['extra-keys', { zzz: [1, 2], op: 'nothing', aaa: {}, id: 14 }],
    ['unicode-text', { op: 'nothing', id: 15, note: 'Grüße € 😀' }],
    ['lone-surrogate', { op: 'nothing', id: 16, note: '\ud800' }],
    ['string', 'hello'],
    ['json-in-string', '{"op":"nothing","id":12}'],
    ['number', 42],
    ['array', [{ op: 'nothing', id: 13 }]],
    ['null', null],
    ['boolean', true],
    ['open-no-url', { op: 'openExternal', id: 17 }],
    ['open-url-number', { op: 'openExternal', id: 18, url: 5 }],
    ['save-document-empty', { op: 'saveDocument', id: 19 }],
    ['backup-empty', { op: 'saveSafetyBackup', id: 20 }],
  ];

  async function printerCase(value) {
    const from = inbox.length;
    wv.postMessage(value);
    const got = await waitInbox(from, (d) => d && d.event === 'printer-result', 8000);
    await sleep(300);
    return { eventArrived: !!got, received: inbox.slice(from).map((m) => ({ type: m.type, data: m.data, keys: m.data && typeof m.data === 'object' ? Object.keys(m.data) : null })) };
  }

  // Many requests in flight at once, replies mixed with printer events: each
  // message arrives once, in the order the requests were sent.
  async function burstCase(count) {
    const from = inbox.length;
    const expected = [];
    for (let i = 0; i < count; i++) {
      if (i % 4 === 3) {
        wv.postMessage({ op: 'printer', action: 'e2e-no-such-action', printerId: 500000 + i });
        expected.push('event ' + (500000 + i));
      } else {
        const id = nextId++;
        wv.postMessage({ op: 'nothing', id, pad: 'x'.repeat(i * 37) });
        expected.push('reply ' + id);
      }
    }
    const sid = sentinelId++;
    wv.postMessage({ op: 'nothing', id: sid });
    const got = await waitInbox(from, (d) => d && d.id === sid, 30000);
    await sleep(300);
    const arrived = inbox.slice(from).filter((m) => !(m.data && m.data.id === sid)).map((m) => {
      const d = m.data || {};
      return d.event === 'printer-result' ? 'event ' + d.printerId : 'reply ' + d.id;
    });
    let firstDifference = -1;
    for (let i = 0; i < Math.max(arrived.length, expected.length) && firstDifference < 0; i++) {
      if (arrived[i] !== expected[i]) firstDifference = i;
    }
    return { sentinelAnswered: !!got, sent: expected.length, arrived: arrived.length, firstDifference,
             around: firstDifference < 0 ? [] : arrived.slice(Math.max(0, firstDifference - 2), firstDifference + 3) };
  }

  commands.bridge = async function () {
    // Routes of the start page must still be heard.
    location.hash = '#bridge-route';
    await sleep(200);
    const api = {
      hasApi: !!wv, postMessageType: typeof (wv && wv.postMessage), frozen: !!wv && Object.isFrozen(wv),
      chromeFrozen: !!window.chrome && Object.isFrozen(window.chrome), href: location.href,
    };
    const results = {};
    for (const [name, value] of bridgeCases) results[name] = await bridgeCase(value);
    // A removed listener hears nothing more; the remaining one still does.
    const heard = [];
    const extra = (e) => heard.push(e.data);
    wv.addEventListener('message', extra);
    wv.addEventListener('message', extra);
    const first = await request({ op: 'nothing' });
    wv.removeEventListener('message', extra);
    const second = await request({ op: 'nothing' });
    results['listener-removal'] = { heard, first, second };
    results['printer-unknown-action'] = await printerCase({ op: 'printer', action: 'e2e-no-such-action', printerId: 4, id: 22 });
    results['printer-large-id'] = await printerCase({ op: 'printer', action: 'e2e-no-such-action', printerId: 9007199254740991 });
    results.burst = await burstCase(400);
    await report('bridge', { api, results });
  };

  const linkCases = [
    'tel:+15550100', 'TEL:+15550100', 'tel:', ' tel:+15550100',
    'https://wa.me/15550100', 'https://WA.ME/15550100', 'http://wa.me/15550100', 'https://wa.me',
    'https://api.whatsapp.com/send?phone=15550100', 'https://api.whatsapp.com.example.org/',
    'https://quelb.example/billing/buy#plan', 'https://quelb.example/billing/buy', 'https://quelb.example/billing/buy/#plan',
    'https://quelb.example/billing/', 'https://QUELB.example/billing/buy#plan', 'http://quelb.example/billing/buy#plan',
    'mailto:x@y.example', 'file:///etc/hostname', 'https://127.0.0.1:' + PORT + '/open', 'http://127.0.0.1:' + PORT + '/open',
    START, '',
  ];

  commands.links = async function () {
    const results = [];
    for (const url of linkCases) {
      const reply = await request({ op: 'openExternal', url });
      results.push({ url, reply, keys: reply ? Object.keys(reply) : null, resultKeys: reply && reply.result ? Object.keys(reply.result) : null });
    }
    await report('links', { results });
  };

  commands['bridge-big'] = async function () {
    const LIMIT = 36000000;
    const results = [];
    const cases = [['ascii-at-limit', 'a', LIMIT], ['ascii-over-limit', 'a', LIMIT + 1],
                   ['two-byte-at-limit', 'é', LIMIT], ['two-byte-over-limit', 'é', LIMIT + 1]];
    let id = 700;
    for (const [name, unit, total] of cases) {
      const base = { op: 'nothing', id: id++, pad: '' };
      const room = total - JSON.stringify(base).length;
      const unitBytes = new TextEncoder().encode(unit).length;
      base.pad = unit.repeat(Math.floor(room / unitBytes)) + 'a'.repeat(room % unitBytes);
      const text = JSON.stringify(base);
      const bytes = unitBytes === 1 ? text.length : new TextEncoder().encode(text).length;
      const t0 = performance.now();
      const r = await bridgeCase(base, 60000);
      base.pad = '';
      results.push({ name, id: base.id, bytes, utf16Length: text.length, ms: Math.round(performance.now() - t0),
                     sentinelAnswered: r.sentinelAnswered, received: r.received, postError: r.postError });
    }
    await report('bridge-big', { results });
  };

  commands.frame = async function () {
    const frameState = await new Promise((resolve) => {
      window.__frameReport = resolve;
      const f = document.createElement('iframe');
      f.id = 'bridge-frame';
      f.style.cssText = 'position:fixed;left:900px;top:200px;width:200px;height:100px';
      f.src = START + '#frame';
      document.body.appendChild(f);
      setTimeout(() => resolve({ loaded: false }), 8000);
    });
    const r = await bridgeCase(NOTHING);
    await sleep(500);
    const frame = document.getElementById('bridge-frame');
    const frameInbox = frame && frame.contentWindow && frame.contentWindow.__frameInbox ? frame.contentWindow.__frameInbox() : null;
    await report('frame', { frameState, top: r, topInbox: inbox.map((m) => m.data).filter((d) => d && (d.id === 9001 || d.id === 9002)), frameInbox });
  };

  function runAsFrame() {
    const state = { loaded: true, href: location.href, hasApi: !!wv, postMessageType: typeof (wv && wv.postMessage) };
    window.__frameInbox = () => inbox.map((m) => m.data);
    try {
      if (wv) {
        wv.postMessage({ op: 'nothing', id: 9001 });
        wv.postMessage({ op: 'openExternal', id: 9002, url: 'tel:+15550109' });
        state.posted = true;
      }
    } catch (err) { state.postError = String(err); }
    try { window.parent.__frameReport(state); } catch (err) { /* nothing else to tell */ }
  }

  function printerZero(value) {
    return async function () {
      wv.postMessage(value);
      await sleep(300);
      await report('printer-zero-sent', { value });
    };
  }
  commands['printer-no-id'] = printerZero({ op: 'printer', action: 'e2e-no-such-action' });
  commands['printer-id-zero'] = printerZero({ op: 'printer', action: 'e2e-no-such-action', printerId: 0 });

  commands.report = async function () { await report('state', stateSnapshot()); };
  for (const mode of ['hang', 'busy', 'throw']) {
    commands['close-' + mode] = async function () { closeMode = mode; await report('close-armed', { mode }); };
  }
  commands['storage-write'] = async function () {
    localStorage.setItem('e2e.written', 'value-from-' + instance);
    await report('storage-written', { value: localStorage.getItem('e2e.written') });
  };

  // ---- start -----------------------------------------------------------------------
  async function boot() {
    const rects = buildControls();
    for (const type of ['hashchange', 'popstate', 'pagehide', 'beforeunload', 'blur', 'focus']) {
      window.addEventListener(type, () => events.push({ type, href: location.href }));
    }
    for (const type of ['click', 'auxclick']) {
      document.addEventListener(type, (e) => events.push({ type, button: e.button, ctrl: e.ctrlKey, target: e.target && e.target.id }), true);
    }
    await report('boot', {
      href: location.href, origin: location.origin, secure: window.isSecureContext,
      api: { hasApi: !!wv, keys: wv ? Object.keys(wv) : null, frozen: !!wv && Object.isFrozen(wv) },
      viewport: { w: window.innerWidth, h: window.innerHeight, dpr: window.devicePixelRatio },
      screen: { w: screen.width, h: screen.height },
      fixtureScripts: (window.__fixtureScripts || []).slice(),
      css: { billingAppearance: cssVar('--e2e-billing-appearance'), industry: cssVar('--e2e-industry') },
      storage: storageSnapshot(), navigationType: (performance.getEntriesByType('navigation')[0] || {}).type,
      controls: rects,
    });
  }

  // Suites' own modules (loaded after this file) add their controls and commands here before boot.
  window.__e2eDriver = { commands, controls, report, request, waitInbox, inbox, events, sleep, sha256Hex, stateSnapshot };

  if (!isTop) { runAsFrame(); return; }
  if (!wv) { status('no host bridge: window.chrome.webview is missing'); return; }
  if (document.readyState === 'complete') boot();
  else window.addEventListener('load', () => boot());
})();
