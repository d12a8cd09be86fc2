// Gives every frame the page API of the host bridge:
//   window.chrome.webview.postMessage(value)
//   window.chrome.webview.addEventListener('message', e => e.data)
// The functions and the object are captured and frozen at document start, so
// later page code cannot redirect what it sends or what it receives.
// window.close() asks the host for its normal close instead of letting the
// engine shut the page down under the host. The script's value is the
// function that hands one host message to the listeners; only the host's
// extension holds it.
(function (nativePost, nativeClose) {
  'use strict';
  if (typeof nativePost !== 'function' || typeof nativeClose !== 'function') return;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const apply = Reflect.apply;
  const MessageEventType = MessageEvent;
  const schedule = setTimeout;
  let listeners = [];
  const webview = {
    postMessage(value) {
      const text = stringify(value);
      if (typeof text !== 'string') throw new TypeError('postMessage: the value has no JSON form');
      nativePost(text);
    },
    addEventListener(type, listener) {
      if (type !== 'message' || typeof listener !== 'function') return;
      if (listeners.indexOf(listener) >= 0) return;
      listeners = listeners.concat([listener]);
    },
    removeEventListener(type, listener) {
      if (type !== 'message') return;
      listeners = listeners.filter((l) => l !== listener);
    },
  };
  Object.defineProperty(window, 'close', {
    value: function close() { nativeClose(); },
    enumerable: true, writable: false, configurable: false,
  });
  Object.defineProperty(window, 'chrome', {
    value: Object.freeze({ webview: Object.freeze(webview) }),
    enumerable: false, writable: false, configurable: false,
  });
  return function dispatch(text) {
    const event = new MessageEventType('message', { data: parse(text) });
    const snapshot = listeners;
    for (let i = 0; i < snapshot.length; i++) {
      // One failing listener must not keep the message from the others.
      try { apply(snapshot[i], webview, [event]); } catch (e) { schedule(() => { throw e; }, 0); }
    }
  };
})
