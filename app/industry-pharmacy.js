/* Chemist and druggist: medicines are sold by strip or bottle with a batch
   and an expiry date that must be on the bill. */
(function () {
  'use strict';
  const Billing = window.Billing;

  Billing.industry.register({
    id: 'pharmacy',
    label: 'Pharmacy',
    icon: '💊',
    taxRate: 12,
    fractionalUnits: [],
    catalogue: [
      { name: 'Paracetamol 500 mg (10 tabs)', price: 22, unit: 'strip', category: 'Fever & pain', batch: 'PCM2406', expiry: '05/27' },
      { name: 'Ibuprofen 400 mg (10 tabs)', price: 35, unit: 'strip', category: 'Fever & pain', batch: 'IBU2311', expiry: '10/26' },
      { name: 'Cetirizine 10 mg (10 tabs)', price: 18, unit: 'strip', category: 'Allergy', batch: 'CTZ2402', expiry: '01/27' },
      { name: 'Amoxicillin 500 mg (10 caps)', price: 95, unit: 'strip', category: 'Antibiotics', batch: 'AMX2405', expiry: '04/26', prescription: true },
      { name: 'Azithromycin 500 mg (3 tabs)', price: 118, unit: 'strip', category: 'Antibiotics', batch: 'AZI2404', expiry: '03/27', prescription: true },
      { name: 'Cough syrup 100 ml', price: 110, unit: 'bottle', category: 'Cold & cough', batch: 'CSY2401', expiry: '12/26' },
      { name: 'ORS sachet', price: 21, unit: 'pc', taxRate: 5, category: 'General', batch: 'ORS2409', expiry: '08/27' },
      { name: 'Antiseptic liquid 250 ml', price: 135, unit: 'bottle', taxRate: 18, category: 'First aid', batch: 'ANT2403', expiry: '02/28' },
      { name: 'Crepe bandage 10 cm', price: 90, unit: 'pc', category: 'First aid', batch: 'BND2312', expiry: '11/28' },
      { name: 'Digital thermometer', price: 240, unit: 'pc', taxRate: 18, category: 'Devices', batch: 'THM2401', expiry: '12/30' },
      { name: 'Vitamin C 500 mg (15 tabs)', price: 45, unit: 'strip', category: 'Supplements', batch: 'VTC2406', expiry: '06/27' },
      { name: 'Metformin 500 mg (10 tabs)', price: 28, unit: 'strip', category: 'Chronic care', batch: 'MET2405', expiry: '05/27', prescription: true },
    ],
  });

  Billing.industry.touch('pharmacy', {
    onAddLine(line, item) {
      line.extras.batch = item.batch || '';
      line.extras.expiry = item.expiry || '';
      line.prescription = !!item.prescription;
    },
    validate(bill) {
      const needsRx = bill.lines.some((l) => l.prescription);
      if (needsRx && !String(bill.fields.doctor || '').trim()) {
        return ['A prescription medicine is on this bill: enter the doctor\'s name.'];
      }
      return [];
    },
  });
})();
