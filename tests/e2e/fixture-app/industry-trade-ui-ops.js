// Stand-in module: records that it was served and executed.
(window.__fixtureScripts = window.__fixtureScripts || []).push('industry-trade-ui-ops.js');
