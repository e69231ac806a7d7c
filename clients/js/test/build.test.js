// The classic-script build is the module's code, current, with the same names.
import assert from 'node:assert/strict';
import {existsSync, readFileSync} from 'node:fs';
import {test} from 'node:test';
import vm from 'node:vm';

import * as client from '../src/ostrabel-client.js';
import {buildGlobal, SOURCE, TARGET} from '../tools/build-global.js';

test('dist/ostrabel-client.global.js is what the source builds', () => {
  assert.equal(
      readFileSync(TARGET, 'utf8'), buildGlobal(readFileSync(SOURCE, 'utf8')),
      'run: node tools/build-global.js');
});

test('the classic script puts the module\'s names on the global Ostrabel', () => {
  const context = vm.createContext({TextEncoder, AbortController, setTimeout, clearTimeout, btoa});
  vm.runInContext(readFileSync(TARGET, 'utf8'), context);
  const global = context.Ostrabel;
  assert.deepEqual(Object.keys(global).sort(), Object.keys(client).sort());
  assert.equal(context.OstrabelClient, global.OstrabelClient);
  for (const [name, value] of Object.entries(client)) {
    assert.equal(typeof global[name], typeof value, name);
  }
  assert.deepEqual({...global.parseSignResult('0,k,AB')}, {label: 'k', signature: 'AB'});
  assert.throws(
      () => global.parseSignResult('160,C_Login'),
      (error) => error instanceof global.OstrabelError && error.kind === 'wrong-pin');
  assert.deepEqual(Object.keys(global.ErrorKind), Object.keys(client.ErrorKind));
});

test('the package\'s entry points exist', () => {
  const root = new URL('../', import.meta.url);
  const pkg = JSON.parse(readFileSync(new URL('package.json', root), 'utf8'));
  const entries = [
    pkg.main, pkg.module, pkg.browser, pkg.types, ...Object.values(pkg.exports['.']),
    pkg.exports['./global']
  ];
  for (const entry of entries) {
    assert.ok(existsSync(new URL(entry, root)), entry);
  }
  assert.equal(pkg.dependencies, undefined);
});

test('the declarations declare every name the module exports, and no other', () => {
  const declarations =
      readFileSync(new URL('../types/ostrabel-client.d.ts', import.meta.url), 'utf8');
  const declared =
      [...declarations.matchAll(/^export declare (?:const|function|class) (\w+)/gm)].map(
          (match) => match[1]);
  assert.deepEqual([...new Set(declared)].sort(), Object.keys(client).sort());
});
