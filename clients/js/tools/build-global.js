// Makes the classic-script build from the ES module: the same code in a function that puts the
// exported names on the global `Ostrabel` (and the client class also on `OstrabelClient`).
//   node tools/build-global.js          writes dist/ostrabel-client.global.js
//   node tools/build-global.js --check  fails when that file is not what the source gives
import {readFileSync, writeFileSync} from 'node:fs';
import {fileURLToPath} from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
export const SOURCE = root + 'src/ostrabel-client.js';
export const TARGET = root + 'dist/ostrabel-client.global.js';

export function buildGlobal(source) {
  const names = [];
  const body =
      source.replace(/^export (async function|function|class|const) (\w+)/gm, (_, what, name) => {
        names.push(name);
        return `${what} ${name}`;
      });
  if (/^\s*export\b/m.test(body)) {
    throw new Error('the source exports in a form this build does not know');
  }
  const indented = body.trimEnd().split('\n').map((line) => (line ? '  ' + line : line));
  return [
    '// Generated from src/ostrabel-client.js by tools/build-global.js; do not edit.',
    '// clang-format off',
    '(function (global) {',
    '  "use strict";',
    '',
    ...indented,
    '',
    `  global.Ostrabel = Object.freeze({ ${names.join(', ')} });`,
    '  global.OstrabelClient = OstrabelClient;',
    '})(typeof globalThis !== "undefined" ? globalThis : window);',
    '',
  ].join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const built = buildGlobal(readFileSync(SOURCE, 'utf8'));
  if (process.argv.includes('--check')) {
    if (readFileSync(TARGET, 'utf8') !== built) {
      console.error(`${TARGET} is out of date: run node tools/build-global.js`);
      process.exit(1);
    }
  } else {
    writeFileSync(TARGET, built);
  }
}
