/* Input checks shared by every screen. Each check returns an error sentence
   for the shop owner (empty when fine), so forms can show it next to the field. */
(function () {
  'use strict';
  const Billing = (window.Billing = window.Billing || {});

  const JOB_ALPHABET = /^[0-9A-Za-z-]+$/;
  const BACKUP_PREFIXES = ['TavrinBilling-backup-before-demo-removal-', 'TavrinBilling-backup-before-business-reset-'];

  function escapeHtml(value) {
    return String(value == null ? '' : value).replace(/[&<>"']/g, (c) => (
      { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]
    ));
  }

  function cleanText(value, maxLength) {
    // Control characters would break receipts and CSV exports.
    const text = String(value == null ? '' : value).replace(/[\u0000-\u001f\u007f]/g, ' ').replace(/\s+/g, ' ').trim();
    return maxLength ? text.slice(0, maxLength) : text;
  }

  function parseAmount(value) {
    const text = String(value == null ? '' : value).replace(/[,\s]/g, '').replace(/^[^\d.-]+/, '');
    if (!/^-?\d+(\.\d{0,4})?$|^-?\.\d{1,4}$/.test(text)) return NaN;
    return Number(text);
  }

  function round2(n) {
    return Math.round((Number(n) + Number.EPSILON) * 100) / 100;
  }

  function checkItemName(name) {
    const text = cleanText(name);
    if (!text) return 'Enter the item name.';
    if (text.length > 80) return 'Keep the item name under 80 characters.';
    return '';
  }

  function checkPrice(value) {
    const n = parseAmount(value);
    if (!Number.isFinite(n)) return 'Enter the price as a number, for example 120 or 99.50.';
    if (n < 0) return 'The price cannot be negative.';
    if (n > 10000000) return 'That price looks too large.';
    return '';
  }

  function checkTaxRate(value) {
    const n = parseAmount(value);
    if (!Number.isFinite(n) || n < 0 || n > 40) return 'Tax must be a percentage from 0 to 40.';
    return '';
  }

  function checkQuantity(value, allowFraction) {
    const n = Number(value);
    if (!Number.isFinite(n) || n <= 0) return 'Quantity must be more than zero.';
    if (!allowFraction && !Number.isInteger(n)) return 'This item is sold in whole units.';
    if (n > 99999) return 'That quantity looks too large.';
    return '';
  }

  function checkPhone(value, required) {
    const digits = String(value || '').replace(/[\s()-]/g, '');
    if (!digits) return required ? 'Enter a phone number.' : '';
    if (!/^\+?\d{6,15}$/.test(digits)) return 'Enter a phone number with 6 to 15 digits.';
    return '';
  }

  function phoneDigits(value) {
    return String(value || '').replace(/[^\d+]/g, '').replace(/(?!^)\+/g, '');
  }

  function isPrivateIPv4(text) {
    const parts = String(text).split('.');
    if (parts.length !== 4) return false;
    const nums = [];
    for (const part of parts) {
      if (!/^\d{1,3}$/.test(part) || (part.length > 1 && part[0] === '0')) return false;
      const n = Number(part);
      if (n > 255) return false;
      nums.push(n);
    }
    if (nums[3] < 1 || nums[3] > 254) return false;
    return nums[0] === 10 || (nums[0] === 172 && nums[1] >= 16 && nums[1] <= 31) || (nums[0] === 192 && nums[1] === 168);
  }

  // Mirrors the host's own checks so the owner hears about mistakes before a job is sent.
  function checkPrinterConfig(config) {
    const c = config || {};
    if (c.brand === 'canon' && c.transport !== 'system') return 'Canon printers use System print, not ESC/POS.';
    const copies = c.copies == null ? 1 : Number(c.copies);
    if (!Number.isInteger(copies) || copies < 1 || copies > 9) return 'Choose between 1 and 9 copies.';
    if (!['tcp', 'bluetooth', 'windows-raw', 'system'].includes(c.transport)) return 'Choose a supported Windows printer connection.';
    if (c.transport === 'tcp') {
      const port = c.port == null ? 9100 : Number(c.port);
      if (!isPrivateIPv4(c.host || '') || !Number.isInteger(port) || port < 1024 || port > 65535) {
        return "Use the printer's private IPv4 address and a port from 1024 to 65535.";
      }
    }
    if (c.transport === 'bluetooth' && c.target && !/^([0-9A-F]{2}:){5}[0-9A-F]{2}$/.test(c.target)) {
      return 'Pick the Bluetooth printer from the search list (address like AA:BB:CC:DD:EE:FF).';
    }
    return '';
  }

  function isValidJobId(id) {
    return typeof id === 'string' && id.length >= 16 && id.length <= 80 && JOB_ALPHABET.test(id);
  }

  function isValidBackupName(name) {
    return typeof name === 'string'
      && BACKUP_PREFIXES.some((p) => name.startsWith(p))
      && name.length >= 60 && name.length <= 150
      && name.endsWith('.json')
      && /^[A-Za-z0-9._-]+$/.test(name)
      && !name.includes('..');
  }

  function checkVehicleNumber(value) {
    const text = String(value || '').toUpperCase().replace(/[\s-]/g, '');
    if (!text) return 'Enter the vehicle number.';
    if (!/^[A-Z0-9]{4,12}$/.test(text)) return 'Vehicle number: letters and digits only, 4 to 12 characters.';
    return '';
  }

  function checkExpiry(value, now) {
    const m = /^(\d{2})\/(\d{2})$/.exec(String(value || '').trim());
    if (!m) return 'Expiry as MM/YY, for example 08/27.';
    const month = Number(m[1]);
    if (month < 1 || month > 12) return 'Expiry month must be 01 to 12.';
    const end = new Date(2000 + Number(m[2]), month, 0, 23, 59, 59);
    if (end < (now || new Date())) return 'This batch has expired. Do not sell it.';
    return '';
  }

  Billing.guards = {
    escapeHtml, cleanText, parseAmount, round2,
    checkItemName, checkPrice, checkTaxRate, checkQuantity, checkPhone, phoneDigits,
    isPrivateIPv4, checkPrinterConfig, isValidJobId, isValidBackupName,
    checkVehicleNumber, checkExpiry, BACKUP_PREFIXES,
  };
})();
