(window.__fixtureScripts = window.__fixtureScripts || []).push('sub/inner.js');
