// Generated from src/ostrabel-client.js by tools/build-global.js; do not edit.
// clang-format off
(function (global) {
  "use strict";

  // A client for web pages that talk to the DorvikaOstrabel agent on this machine over
  // https://127.0.0.1:64001-64003. No dependencies. This file is an ES module; the classic-script
  // build in dist/ is made from it by tools/build-global.js and exposes the same names on the
  // global `Ostrabel`.
  //
  //   const agent = new OstrabelClient();
  //   const token = await agent.initDll("Quillomat");
  //   const { label, signature } = await agent.sign(token, pin, challenge);
  //   await agent.finalize(token);

  const AGENT_PORTS = Object.freeze([64001, 64002, 64003]);

  // What went wrong, in words a page can act on.
  const ErrorKind = Object.freeze({
    NO_AGENT: 'no-agent',
    NETWORK: 'network',
    TIMEOUT: 'timeout',
    NOT_AN_AGENT_ANSWER: 'not-an-agent-answer',
    MALFORMED_REQUEST: 'malformed-request',
    MODULE_NOT_PERMITTED: 'module-not-permitted',
    MODULE_LIST_REFUSED: 'module-list-refused',
    MODULE_CANNOT_LOAD: 'module-cannot-load',
    TOKEN_MISSING: 'token-missing',
    TOKEN_EXPIRED_OR_UNKNOWN: 'token-expired-or-unknown',
    METHOD_UNKNOWN: 'method-unknown',
    REFUSED: 'refused',
    WRONG_PIN: 'wrong-pin',
    PIN_LOCKED: 'pin-locked',
    NO_PIN: 'no-pin',
    NO_CARD: 'no-card',
    NO_CARD_LIBRARY: 'no-card-library',
    NO_KEY: 'no-key',
    CARD_BUSY: 'card-busy',
    CARD_FAILURE: 'card-failure',
  });

  // The agent's refusals (code -1) by their text.
  const REFUSALS = new Map([
    ['CGI內容錯誤', ErrorKind.MALFORMED_REQUEST],
    ['無效的 DLL 檔名', ErrorKind.MODULE_NOT_PERMITTED],
    ['驗證 DLL 檔失敗', ErrorKind.MODULE_LIST_REFUSED],
    ['指定的 DLL 無法載入', ErrorKind.MODULE_CANNOT_LOAD],
    ['沒有指定 DllToken, 無法執行', ErrorKind.TOKEN_MISSING],
    ['OKKK', ErrorKind.TOKEN_EXPIRED_OR_UNKNOWN],
    ['null', ErrorKind.METHOD_UNKNOWN],
  ]);

  // The login module's failure codes: its own (990, 991, 5) and the PKCS#11 values it passes on.
  const CKR_PIN_INCORRECT = 0xa0;
  const CKR_PIN_INVALID = 0xa1;
  const CKR_PIN_LEN_RANGE = 0xa2;
  const CKR_PIN_LOCKED = 0xa4;
  const CKR_TOKEN_NOT_PRESENT = 0xe0;
  const CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191;

  function moduleFailureKind(code, label) {
    switch (code) {
      case 991:
        return ErrorKind.NO_CARD_LIBRARY;
      case 990:
      case CKR_TOKEN_NOT_PRESENT:
        return ErrorKind.NO_CARD;
      case 5:
        return label === 'C_Login' ? ErrorKind.NO_PIN : ErrorKind.NO_KEY;
      case CKR_PIN_INCORRECT:
      case CKR_PIN_INVALID:
      case CKR_PIN_LEN_RANGE:
        return ErrorKind.WRONG_PIN;
      case CKR_PIN_LOCKED:
        return ErrorKind.PIN_LOCKED;
      case CKR_CRYPTOKI_ALREADY_INITIALIZED:
        return ErrorKind.CARD_BUSY;
      default:
        return ErrorKind.CARD_FAILURE;
    }
  }

  // Every failure of this client. `code` and `text` are the agent's answer when there was one;
  // `moduleCode` and `moduleLabel` the login module's failure line.
  class OstrabelError extends Error {
    constructor(kind, message, details = {}) {
      super(message, details.cause === undefined ? undefined : {cause: details.cause});
      this.name = 'OstrabelError';
      this.kind = kind;
      this.code = details.code;
      this.text = details.text;
      this.moduleCode = details.moduleCode;
      this.moduleLabel = details.moduleLabel;
    }
  }

  // Every answer of the agent is a body "||code||text||"; an empty text arrives as "null".
  function parseAnswer(body) {
    const match = /^\|\|(-?\d+)\|\|([\s\S]*)\|\|$/.exec(body);
    if (!match) {
      throw new OstrabelError(
          ErrorKind.NOT_AN_AGENT_ANSWER, 'not an answer of the agent: ' + String(body).slice(0, 80));
    }
    return {code: Number(match[1]), text: match[2]};
  }

  // The error for a refusal of the agent (code -1).
  function refusalError(answer) {
    const kind = REFUSALS.get(answer.text) || ErrorKind.REFUSED;
    return new OstrabelError(
        kind, `the agent refused: ${answer.text}`, {code: answer.code, text: answer.text});
  }

  // A login module failure line "code,label" as {code, label}; null for anything else, success
  // lines ("0,...") included.
  function parseModuleFailure(line) {
    const match = /^(-?\d+),([\s\S]*)$/.exec(line);
    if (!match || Number(match[1]) === 0) {
      return null;
    }
    return {code: Number(match[1]), label: match[2]};
  }

  function moduleError(line) {
    const failure = parseModuleFailure(line);
    if (!failure) {
      return new OstrabelError(
          ErrorKind.CARD_FAILURE,
          'unexpected result of the login module: ' + String(line).slice(0, 80),
          {code: 0, text: line});
    }
    return new OstrabelError(
        moduleFailureKind(failure.code, failure.label),
        `the card operation failed: ${failure.code},${failure.label}`,
        {code: 0, text: line, moduleCode: failure.code, moduleLabel: failure.label});
  }

  const HEX = /^(?:[0-9A-Fa-f]{2})+$/;

  // A success line "0,label,hex,..." with `count` hexadecimal fields at its end; the label may
  // hold commas. Throws the module's failure as an OstrabelError.
  function successFields(line, count) {
    const fields = String(line).split(',');
    const values = fields.slice(fields.length - count);
    if (fields[0] !== '0' || fields.length < count + 2 || !values.every((v) => HEX.test(v))) {
      throw moduleError(line);
    }
    return [fields.slice(1, fields.length - count).join(','), ...values];
  }

  // The sign result "0,label,signature" as {label, signature} (upper-case hexadecimal).
  function parseSignResult(line) {
    const [label, signature] = successFields(line, 1);
    return {label, signature};
  }

  // The getKey result "0,label,exponent,modulus" as {label, exponent, modulus} in hexadecimal.
  function parseKeyResult(line) {
    const [label, exponent, modulus] = successFields(line, 2);
    return {label, exponent, modulus};
  }

  function hexToBytes(hex) {
    if (hex.length % 2 !== 0 || (hex.length > 0 && !HEX.test(hex))) {
      throw new TypeError('not hexadecimal: ' + hex.slice(0, 40));
    }
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; ++i) {
      bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
    }
    return bytes;
  }

  // JWK integers are unsigned big-endian base64url without leading zero bytes.
  function base64UrlInteger(hex) {
    let bytes = hexToBytes(hex);
    let start = 0;
    while (start < bytes.length - 1 && bytes[start] === 0) {
      ++start;
    }
    bytes = bytes.subarray(start);
    let binary = '';
    for (const byte of bytes) {
      binary += String.fromCharCode(byte);
    }
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  // The login module signs with RSASSA-PKCS1-v1_5 over SHA-1.
  const SIGNATURE_ALGORITHM = Object.freeze({name: 'RSASSA-PKCS1-v1_5', hash: 'SHA-1'});

  function publicKeyJwk(exponentHex, modulusHex) {
    return {kty: 'RSA', e: base64UrlInteger(exponentHex), n: base64UrlInteger(modulusHex)};
  }

  // getKey's exponent and modulus as a WebCrypto key that verifies the module's signatures.
  async function importPublicKey(exponentHex, modulusHex, subtle = globalThis.crypto.subtle) {
    return subtle.importKey(
        'jwk', publicKeyJwk(exponentHex, modulusHex), SIGNATURE_ALGORITHM, true, ['verify']);
  }

  // Whether `signatureHex` is the module's signature of `data` (a text, signed as its UTF-8
  // bytes, or bytes) under `key`.
  async function verifySignature(key, signatureHex, data, subtle = globalThis.crypto.subtle) {
    const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
    return subtle.verify(SIGNATURE_ALGORITHM, key, hexToBytes(signatureHex), bytes);
  }

  function timeLimit(value, fallback, name) {
    const limit = value === undefined ? fallback : value;
    if (typeof limit !== 'number' || !(limit >= 0)) {
      throw new TypeError(`${name} must be a number of milliseconds, 0 for no limit`);
    }
    return limit;
  }

  class OstrabelClient {
    // host: "127.0.0.1"; ports: tried in order; findTimeoutMs: how long one port may take to
    // answer while looking for the agent (default 3000); callTimeoutMs: how long a call may take
    // (default 0, no limit: a call may wait as long as the user takes at a PIN prompt).
    constructor(options = {}) {
      this.host = options.host === undefined ? '127.0.0.1' : options.host;
      this.ports = Array.from(options.ports === undefined ? AGENT_PORTS : options.ports);
      this.findTimeoutMs = timeLimit(options.findTimeoutMs, 3000, 'findTimeoutMs');
      this.callTimeoutMs = timeLimit(options.callTimeoutMs, 0, 'callTimeoutMs');
      this.fetch = options.fetch || ((...args) => globalThis.fetch(...args));
      this.port = null;
    }

    // The custom header makes every call a preflighted request, so the agent's CORS answer is
    // what lets the page read it, from any origin.
    async request(port, method, query, timeoutMs) {
      const init = {method, headers: {'X-PINGOTHER': 'Ostrabel'}, cache: 'no-store'};
      let timer;
      const controller = new AbortController();
      if (timeoutMs > 0) {
        timer = setTimeout(() => controller.abort(), timeoutMs);
      }
      init.signal = controller.signal;
      try {
        const response = await this.fetch(`https://${this.host}:${port}/?${query}`, init);
        return parseAnswer(await response.text());
      } catch (error) {
        if (error instanceof OstrabelError) {
          throw error;
        }
        if (controller.signal.aborted) {
          throw new OstrabelError(
              ErrorKind.TIMEOUT, `the agent on port ${port} did not answer within ${timeoutMs} ms`,
              {cause: error});
        }
        throw new OstrabelError(
            ErrorKind.NETWORK, `cannot reach the agent on port ${port}`, {cause: error});
      } finally {
        clearTimeout(timer);
      }
    }

    // The first port whose agent answers the preflight's "OKK"; remembered for later calls.
    async findAgent() {
      this.port = null;
      for (const port of this.ports) {
        try {
          const answer = await this.request(port, 'OPTIONS', '', this.findTimeoutMs);
          if (answer.code === -1 && answer.text === 'OKK') {
            this.port = port;
            return port;
          }
        } catch (error) {
          // Nothing there, or not our agent: try the next port.
        }
      }
      throw new OstrabelError(
          ErrorKind.NO_AGENT, `no agent answers on ports ${this.ports.join(', ')}`);
    }

    // One query to the agent as {code, text}, refusals included. When the agent that was found
    // cannot be reached any more (it restarted, or another port is its now), it is looked for
    // again and the query sent once more.
    async call(query) {
      if (this.port === null) {
        await this.findAgent();
        return this.request(this.port, 'GET', query, this.callTimeoutMs);
      }
      try {
        return await this.request(this.port, 'GET', query, this.callTimeoutMs);
      } catch (error) {
        if (error.kind !== ErrorKind.NETWORK) {
          throw error;
        }
        await this.findAgent();
        return this.request(this.port, 'GET', query, this.callTimeoutMs);
      }
    }

    async #accepted(query) {
      const answer = await this.call(query);
      if (answer.code !== 0) {
        throw refusalError(answer);
      }
      return answer.text;
    }

    // Loads a plug-in module; its DLLToken.
    async initDll(name) { return this.#accepted('InitDLL=' + encodeURIComponent(name)); }

    // Calls `method` of the module loaded under `token` with Param1, Param2, ... as given; the
    // method's text. A refusal of the agent throws; what the module reports is the text.
    async execMethod(token, method, ...params) {
      let query = 'ExecMethod=' + encodeURIComponent(method);
      query += '&DLLToken=' + encodeURIComponent(token);
      params.forEach((value, index) => {
        query += `&Param${index + 1}=` + encodeURIComponent(value);
      });
      return this.#accepted(query);
    }

    // Releases the module's record in the agent.
    async finalize(token) { await this.execMethod(token, 'finalize'); }

    // The login module signs `data` with the card's key, logging in with `pin`.
    async sign(token, pin, data) {
      return parseSignResult(await this.execMethod(token, 'sign', pin, data));
    }

    // The card's public key; the login module asks the user for the PIN in its own window.
    async getKey(token) { return parseKeyResult(await this.execMethod(token, 'getKey')); }

    // Runs `use(token)` with the module loaded and finalizes it afterwards, whatever happened.
    async withModule(name, use) {
      const token = await this.initDll(name);
      try {
        return await use(token);
      } finally {
        await this.finalize(token).catch(() => {});
      }
    }

    // The agent's version, which only the card module answers; null when no card module is
    // installed or permitted.
    async agentVersion() {
      try {
        return await this.withModule('DorVIKA', (token) => this.execMethod(token, 'GetVersion'));
      } catch (error) {
        if (error.kind === ErrorKind.MODULE_NOT_PERMITTED ||
            error.kind === ErrorKind.MODULE_LIST_REFUSED) {
          return null;
        }
        throw error;
      }
    }
  }

  global.Ostrabel = Object.freeze({ AGENT_PORTS, ErrorKind, OstrabelError, parseAnswer, refusalError, parseModuleFailure, moduleError, parseSignResult, parseKeyResult, hexToBytes, SIGNATURE_ALGORITHM, publicKeyJwk, importPublicKey, verifySignature, OstrabelClient });
  global.OstrabelClient = OstrabelClient;
})(typeof globalThis !== "undefined" ? globalThis : window);
