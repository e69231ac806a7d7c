// The client against a stand-in agent over real HTTPS: the agent's answers, the login module's
// result lines, an agent that moves or hangs, and the keys and signatures of WebCrypto.
import assert from 'node:assert/strict';
import {generateKeyPairSync, sign as nodeSign} from 'node:crypto';
import {after, describe, test} from 'node:test';

import {ErrorKind, importPublicKey, OstrabelClient, OstrabelError, parseKeyResult, parseSignResult, verifySignature,} from '../src/ostrabel-client.js';

import {FakeAgent, freePorts, silentListener} from './fake-agent.js';

const agents = [];
after(() => Promise.all(agents.map((agent) => agent.close())));

async function startAgent(answer, port = 0, options = {}) {
  const agent = new FakeAgent(answer, options);
  agents.push(agent);
  return {agent, port: await agent.listen(port)};
}

// A client whose ports are `port` only, or the given list.
function clientFor(ports, options = {}) {
  return new OstrabelClient({ports: [].concat(ports), findTimeoutMs: 2000, ...options});
}

async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('expected a failure');
}

describe('the agent\'s refusals become errors of a kind', () => {
  const refusals = [
    ['CGI內容錯誤', ErrorKind.MALFORMED_REQUEST],
    ['無效的 DLL 檔名', ErrorKind.MODULE_NOT_PERMITTED],
    ['驗證 DLL 檔失敗', ErrorKind.MODULE_LIST_REFUSED],
    ['指定的 DLL 無法載入', ErrorKind.MODULE_CANNOT_LOAD],
    ['沒有指定 DllToken, 無法執行', ErrorKind.TOKEN_MISSING],
    ['OKKK', ErrorKind.TOKEN_EXPIRED_OR_UNKNOWN],
    ['', ErrorKind.METHOD_UNKNOWN],  // written as "null"
    ['something new', ErrorKind.REFUSED],
  ];
  for (const [text, kind] of refusals) {
    test(`||-1||${text || 'null'}|| is ${kind}`, async () => {
      const {port} = await startAgent(() => ({code: -1, text}));
      const client = clientFor(port);
      for (const call
               of [() => client.initDll('Quillomat'), () => client.execMethod('123', 'getKey')]) {
        const error = await rejection(call());
        assert.ok(error instanceof OstrabelError);
        assert.equal(error.kind, kind);
        assert.equal(error.code, -1);
        assert.equal(error.text, text || 'null');
      }
    });
  }

  test('finalize is refused like any call', async () => {
    const {port} = await startAgent(() => ({code: -1, text: 'OKKK'}));
    const error = await rejection(clientFor(port).finalize('77'));
    assert.equal(error.kind, ErrorKind.TOKEN_EXPIRED_OR_UNKNOWN);
  });
});

describe('the login module\'s result lines', () => {
  const failures = [
    ['160,C_Login', ErrorKind.WRONG_PIN, 160, 'C_Login'],
    ['161,C_Login', ErrorKind.WRONG_PIN, 161, 'C_Login'],
    ['164,C_Login', ErrorKind.PIN_LOCKED, 164, 'C_Login'],
    ['5,C_Login', ErrorKind.NO_PIN, 5, 'C_Login'],
    ['5,FindObject', ErrorKind.NO_KEY, 5, 'FindObject'],
    ['990,No Token error', ErrorKind.NO_CARD, 990, 'No Token error'],
    ['224,C_OpenSession', ErrorKind.NO_CARD, 224, 'C_OpenSession'],
    ['991,Load error', ErrorKind.NO_CARD_LIBRARY, 991, 'Load error'],
    ['991,Function error', ErrorKind.NO_CARD_LIBRARY, 991, 'Function error'],
    [
      '401,Could not initialize cryptoki', ErrorKind.CARD_BUSY, 401, 'Could not initialize cryptoki'
    ],
    ['-2147483647,C_Login', ErrorKind.CARD_FAILURE, -2147483647, 'C_Login'],
    ['6,C_Sign', ErrorKind.CARD_FAILURE, 6, 'C_Sign'],
  ];

  test('failures of sign and getKey carry the module\'s code and label', async () => {
    let line;
    const {port} = await startAgent(() => ({code: 0, text: line}));
    const client = clientFor(port);
    for (const [failure, kind, moduleCode, moduleLabel] of failures) {
      line = failure;
      for (const call of [() => client.sign('1', 'pin', 'data'), () => client.getKey('1')]) {
        const error = await rejection(call());
        assert.ok(error instanceof OstrabelError, failure);
        assert.deepEqual(
            {
              kind: error.kind,
              code: error.code,
              text: error.text,
              moduleCode: error.moduleCode,
              moduleLabel: error.moduleLabel
            },
            {kind, code: 0, text: failure, moduleCode, moduleLabel}, failure);
      }
    }
  });

  test('lines that are neither success nor failure are card failures, not results', () => {
    for (const line of ['', 'null', '0', '0,label', '0,label,XYZ', '0,label,ABC', 'abc,def']) {
      assert.throws(
          () => parseSignResult(line), (error) => error.kind === ErrorKind.CARD_FAILURE, line);
    }
    assert.throws(
        () => parseKeyResult('0,label,010001'), (error) => error.kind === ErrorKind.CARD_FAILURE);
  });

  test('labels may hold commas', () => {
    assert.deepEqual(parseSignResult('0,my, key,A1B2'), {label: 'my, key', signature: 'A1B2'});
    assert.deepEqual(
        parseKeyResult('0,a,b,010001,00C3'), {label: 'a,b', exponent: '010001', modulus: '00C3'});
    assert.deepEqual(parseSignResult('0,,FF'), {label: '', signature: 'FF'});
  });

  test('the PIN and data reach the agent as Param1 and Param2, percent-encoded UTF-8', async () => {
    const seen = [];
    const {port} = await startAgent((fields) => {
      seen.push(fields);
      return {code: 0, text: '0,card key,0A0B'};
    });
    const result = await clientFor(port).sign('4711', 'pin', '中 &+=%');
    assert.deepEqual(result, {label: 'card key', signature: '0A0B'});
    assert.deepEqual(
        seen, [{ExecMethod: 'sign', DLLToken: '4711', Param1: 'pin', Param2: '中 &+=%'}]);
  });
});

describe('getKey\'s key verifies the module\'s signatures with WebCrypto', () => {
  const {publicKey, privateKey} = generateKeyPairSync('rsa', {modulusLength: 1024});
  const jwk = publicKey.export({format: 'jwk'});
  const hex = (base64url) => Buffer.from(base64url, 'base64url').toString('hex').toUpperCase();
  // The library returns the modulus with a leading zero byte when its top bit is set.
  const keyLine = `0,login key,${hex(jwk.e)},00${hex(jwk.n)}`;

  test('a signature of the challenge verifies, a signature of other data does not', async () => {
    const {exponent, modulus} = parseKeyResult(keyLine);
    const key = await importPublicKey(exponent, modulus);
    const challenge = 'login-0123456789abcdef';
    const signature = nodeSign('sha1', Buffer.from(challenge), privateKey).toString('hex');
    assert.equal(await verifySignature(key, signature.toUpperCase(), challenge), true);
    assert.equal(await verifySignature(key, signature, challenge + 'x'), false);
  });
});

describe('finding the agent', () => {
  test('no agent on any port', async () => {
    const ports = await freePorts(3);
    const error = await rejection(clientFor(ports).initDll('Quillomat'));
    assert.equal(error.kind, ErrorKind.NO_AGENT);
    assert.equal(error.message, `no agent answers on ports ${ports.join(', ')}`);
  });

  test('ports without the agent, or with something else, are passed over', async () => {
    const [free] = await freePorts(1);
    const notAgent = {raw: 'HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello'};
    const {port: other} = await startAgent(() => null, 0, {preflight: notAgent});
    const {port: refusing} = await startAgent(() => null, 0, {preflight: {code: -1, text: 'null'}});
    const {port} = await startAgent(() => ({code: 0, text: '1'}));
    const client = clientFor([free, other, refusing, port]);
    assert.equal(await client.findAgent(), port);
  });

  test('a port that hangs is given up after findTimeoutMs', async () => {
    const silent = await silentListener();
    const {port} = await startAgent(() => ({code: 0, text: '17'}));
    const client = clientFor([silent.port, port], {findTimeoutMs: 300});
    const started = Date.now();
    assert.equal(await client.initDll('Quillomat'), '17');
    assert.ok(Date.now() - started < 3000);
    await silent.close();
  });

  test('an agent that moves to another port is found again, once', async () => {
    const [first, second, third] = await freePorts(3);
    const old = await startAgent(() => ({code: 0, text: '1'}), first);
    const client = clientFor([first, second, third]);
    assert.equal(await client.initDll('Quillomat'), '1');
    assert.equal(client.port, first);

    await old.agent.close();
    const moved = await startAgent(() => ({code: 0, text: '2'}), second);
    assert.equal(await client.initDll('Quillomat'), '2');
    assert.equal(client.port, second);
    assert.deepEqual(moved.agent.requests, ['OPTIONS /', 'GET /?InitDLL=Quillomat']);

    await moved.agent.close();
    const error = await rejection(client.initDll('Quillomat'));
    assert.equal(error.kind, ErrorKind.NO_AGENT);
  });

  test('an agent restarted on its port is reached again', async () => {
    const [port] = await freePorts(1);
    const before = await startAgent(() => ({code: 0, text: '1'}), port);
    const client = clientFor(port);
    assert.equal(await client.initDll('Quillomat'), '1');
    await before.agent.close();
    await startAgent(() => ({code: 0, text: '2'}), port);
    assert.equal(await client.initDll('Quillomat'), '2');
  });

  test('a refusal is not taken for a move', async () => {
    const {agent, port} = await startAgent(() => ({code: -1, text: 'OKKK'}));
    const client = clientFor(port);
    await rejection(client.execMethod('1', 'sign'));
    assert.deepEqual(agent.requests, ['OPTIONS /', 'GET /?ExecMethod=sign&DLLToken=1']);
  });
});

describe('time limits', () => {
  test('a call that hangs ends after callTimeoutMs', async () => {
    const {port} = await startAgent((fields) => (fields.InitDLL ? null : {code: 0, text: ''}));
    const client = clientFor(port, {callTimeoutMs: 200});
    const error = await rejection(client.initDll('Quillomat'));
    assert.equal(error.kind, ErrorKind.TIMEOUT);
  });

  test('0 means no limit, not a default', async () => {
    const {port} = await startAgent(() => ({code: 0, text: '5', delayMs: 400}));
    const client = clientFor(port, {findTimeoutMs: 0, callTimeoutMs: 0});
    assert.equal(await client.initDll('Quillomat'), '5');
    const limited = clientFor(port, {callTimeoutMs: 100});
    assert.equal((await rejection(limited.initDll('Quillomat'))).kind, ErrorKind.TIMEOUT);
  });

  test('limits that are not milliseconds are refused', () => {
    for (const bad of [-1, '5000', Number.NaN, null]) {
      assert.throws(() => new OstrabelClient({callTimeoutMs: bad}), TypeError, String(bad));
    }
  });
});

describe('network failures', () => {
  test('a connection that breaks is a network error, after one more try', async () => {
    const {agent, port} = await startAgent(() => null);
    agent.answer = () => {
      for (const socket of agent.sockets) {
        socket.destroy();
      }
      return null;
    };
    const client = clientFor(port);
    await client.findAgent();
    const error = await rejection(client.initDll('Quillomat'));
    assert.ok(error instanceof OstrabelError);
    assert.equal(error.kind, ErrorKind.NETWORK);
    assert.ok(error.cause instanceof Error);
    assert.equal(agent.requests.filter((r) => r.startsWith('GET')).length, 2);
  });

  test('a body that is not an agent\'s answer', async () => {
    const {port} =
        await startAgent(() => ({raw: 'HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n<html>'}));
    const error = await rejection(clientFor(port).initDll('Quillomat'));
    assert.equal(error.kind, ErrorKind.NOT_AN_AGENT_ANSWER);
  });
});

describe('modules', () => {
  test('withModule finalizes also when the call fails', async () => {
    const {agent, port} = await startAgent((fields) => {
      if (fields.InitDLL) {
        return {code: 0, text: '99'};
      }
      return {code: 0, text: fields.ExecMethod === 'finalize' ? 'Finalized' : '160,C_Login'};
    });
    const client = clientFor(port);
    const error =
        await rejection(client.withModule('Quillomat', (token) => client.sign(token, 'x', 'y')));
    assert.equal(error.kind, ErrorKind.WRONG_PIN);
    assert.equal(agent.requests.at(-1), 'GET /?ExecMethod=finalize&DLLToken=99');
  });

  test('the agent\'s version is null without a card module', async () => {
    let installed = false;
    const {port} = await startAgent((fields) => {
      if (fields.InitDLL) {
        return installed ? {code: 0, text: '5'} : {code: -1, text: '驗證 DLL 檔失敗'};
      }
      return {code: 0, text: fields.ExecMethod === 'GetVersion' ? '1.2.0.0' : 'Finalized'};
    });
    const client = clientFor(port);
    assert.equal(await client.agentVersion(), null);
    installed = true;
    assert.equal(await client.agentVersion(), '1.2.0.0');
  });
});
