import test from 'node:test';
import assert from 'node:assert/strict';
import { Preferences, preferenceKeys } from './preferences.js';

function nativeSide(stored = {}) {
  const calls = [];
  const call = async (command, args) => {
    calls.push([command, args]);
    if (command === 'preferences') return stored;
    if (command === 'save-preferences') {
      if (Object.keys(args.values).some((key) => !preferenceKeys.includes(key))) throw new Error('无效设置字段');
      return true;
    }
    throw new Error(`unexpected ${command}`);
  };
  return { call, calls };
}

test('the native side gets only its ten keys; the re-read switch stays with the page', async () => {
  const native = nativeSide({ format: 'original', stray: 1 });
  const preferences = new Preferences(native.call);
  await preferences.load();
  assert.equal(preferences.get('verifySource'), false);

  await preferences.set({ verifySource: true });
  assert.equal(preferences.get('verifySource'), true);
  assert.deepEqual(
    native.calls.map(([command]) => command),
    ['preferences'],
    'the switch alone sends nothing',
  );

  await preferences.set({ cardAutoScan: false });
  assert.deepEqual(native.calls.at(-1), ['save-preferences', { values: { format: 'original', cardAutoScan: false } }]);

  const again = new Preferences(native.call);
  await again.load();
  assert.equal(again.get('verifySource'), true, 'remembered by the page across loads');
  await assert.rejects(preferences.set({ stray: 1 }), /无效设置字段/);
});

test('the decode check is on and ejecting off until switched, and both stay with the page', async () => {
  const native = nativeSide({});
  const preferences = new Preferences(native.call);
  await preferences.load();
  assert.equal(preferences.get('decodeCheck'), true);
  assert.equal(preferences.get('ejectCard'), false);
  await preferences.set({ decodeCheck: false, ejectCard: true });
  assert.deepEqual(
    native.calls.map(([command]) => command),
    ['preferences'],
  );
  const again = new Preferences(native.call);
  await again.load();
  assert.equal(again.get('decodeCheck'), false);
  assert.equal(again.get('ejectCard'), true);
});
