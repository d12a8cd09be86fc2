/* Light/dark theme and text size. Kept outside the business settings so a
   business reset does not flip the screen the owner is used to. */
(function () {
  'use strict';
  const Billing = (window.Billing = window.Billing || {});

  const THEME_KEY = 'tavrin.appearance.theme';
  const SIZE_KEY = 'tavrin.appearance.size';
  const SIZES = ['normal', 'large'];

  function readPref(key, fallback) {
    try { return localStorage.getItem(key) || fallback; } catch (_) { return fallback; }
  }

  function writePref(key, value) {
    try { localStorage.setItem(key, value); } catch (_) { /* storage blocked: apply for this session only */ }
  }

  function systemTheme() {
    return window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  }

  function currentTheme() {
    const saved = readPref(THEME_KEY, '');
    return saved === 'dark' || saved === 'light' ? saved : systemTheme();
  }

  function apply() {
    const root = document.documentElement;
    const theme = currentTheme();
    root.dataset.theme = theme;
    root.dataset.size = SIZES.includes(readPref(SIZE_KEY, 'normal')) ? readPref(SIZE_KEY, 'normal') : 'normal';
    const meta = document.querySelector('meta[name="color-scheme"]');
    if (meta) meta.content = theme;
    const btn = document.getElementById('theme-toggle');
    if (btn) {
      btn.setAttribute('aria-pressed', String(theme === 'dark'));
      btn.title = theme === 'dark' ? 'Switch to light theme' : 'Switch to dark theme';
    }
  }

  function toggleTheme() {
    writePref(THEME_KEY, currentTheme() === 'dark' ? 'light' : 'dark');
    apply();
  }

  function toggleSize() {
    writePref(SIZE_KEY, readPref(SIZE_KEY, 'normal') === 'large' ? 'normal' : 'large');
    apply();
  }

  function setTradeAccent(tradeId) {
    document.documentElement.dataset.trade = tradeId || 'shop';
  }

  Billing.appearance = { apply, toggleTheme, toggleSize, currentTheme, setTradeAccent };

  // Applied immediately so the first paint already has the right colours.
  apply();
  document.addEventListener('DOMContentLoaded', () => {
    apply();
    const btn = document.getElementById('theme-toggle');
    if (btn) btn.addEventListener('click', toggleTheme);
    const size = document.getElementById('size-toggle');
    if (size) size.addEventListener('click', toggleSize);
  });
})();
