/* Removing demo data deletes records, so a verified safety backup must be
   written by the host first; if the host cannot confirm it, nothing is removed. */
(function () {
  'use strict';
  const Billing = window.Billing;

  function stamp(d) {
    const p = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + p(d.getMonth() + 1) + p(d.getDate()) + '-' + p(d.getHours()) + p(d.getMinutes()) + p(d.getSeconds());
  }

  // Shared with the business reset: the host accepts only these name shapes.
  function backupName(reason) {
    const prefix = reason === 'reset' ? Billing.guards.BACKUP_PREFIXES[1] : Billing.guards.BACKUP_PREFIXES[0];
    const name = prefix + stamp(new Date()) + '-' + Math.random().toString(36).slice(2, 8) + '.json';
    if (!Billing.guards.isValidBackupName(name)) throw new Error('Could not name the backup file.');
    return name;
  }

  function sizeText(bytes) {
    if (bytes < 1024) return bytes + ' bytes';
    if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' KB';
    return (bytes / 1024 / 1024).toFixed(1) + ' MB';
  }

  // What the owner needs to find and check the backup later.
  function backupSummary(result) {
    return result.location + '/' + result.name + ', ' + sizeText(result.bytes) + ', SHA-256 ' + result.sha256;
  }

  function saveBackup(reason) {
    Billing.store.flush();
    const name = backupName(reason);
    const base64 = Billing.bridge.base64FromText(JSON.stringify(Billing.store.snapshot()));
    return Billing.status.request('saveSafetyBackup', { name, base64 }, { timeoutMs: 60000 }).then((result) => {
      if (!result || result.saved !== true) throw new Error('The backup was not confirmed. Nothing was removed.');
      if (typeof result.name !== 'string' || typeof result.bytes !== 'number' || !/^[0-9a-f]{64}$/.test(String(result.sha256))) {
        throw new Error('The backup was not confirmed. Nothing was removed.');
      }
      Billing.status.log('info', 'Safety backup saved', backupSummary(result));
      return result;
    });
  }

  function removeDemo() {
    Billing.store.update('items', (items) => items.filter((i) => !i.demo));
    Billing.store.update('invoices', (bills) => bills.filter((b) => !b.demo));
    const draft = Billing.store.get('draft');
    if (draft && draft.lines && draft.lines.some((l) => l.demo)) Billing.store.set('draft', null);
    const settings = Billing.store.get('settings');
    Billing.store.set('settings', Object.assign({}, settings, { demoRemoved: true }));
    Billing.store.flush();
  }

  function run() {
    const counts = Billing.demo.demoCounts();
    if (!confirm('Remove ' + counts.items + ' demo items and ' + counts.invoices + ' demo bills?\n\nA safety backup is saved to Downloads/TavrinBilling first.')) return Promise.resolve(false);
    return saveBackup('demo').then((backup) => {
      removeDemo();
      Billing.ui.toast('Demo data removed. Backup: ' + backupSummary(backup), 'ok');
      Billing.ui.render();
      return true;
    }, (err) => {
      Billing.ui.toast('Demo data kept: ' + err.message, 'error');
      return false;
    });
  }

  Billing.demoCleanup = { run, saveBackup, backupName, backupSummary, removeDemo };
})();
