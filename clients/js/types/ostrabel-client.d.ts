// Types of the page client for the DorvikaOstrabel agent. The ES module exports these names;
// the classic-script build puts them on the global `Ostrabel` (and the class on `OstrabelClient`).

export declare const AGENT_PORTS: readonly number[];

/** The kinds of failure, by name. */
export interface ErrorKinds {
  readonly NO_AGENT: 'no-agent';
  readonly NETWORK: 'network';
  readonly TIMEOUT: 'timeout';
  readonly NOT_AN_AGENT_ANSWER: 'not-an-agent-answer';
  readonly MALFORMED_REQUEST: 'malformed-request';
  readonly MODULE_NOT_PERMITTED: 'module-not-permitted';
  readonly MODULE_LIST_REFUSED: 'module-list-refused';
  readonly MODULE_CANNOT_LOAD: 'module-cannot-load';
  readonly TOKEN_MISSING: 'token-missing';
  readonly TOKEN_EXPIRED_OR_UNKNOWN: 'token-expired-or-unknown';
  readonly METHOD_UNKNOWN: 'method-unknown';
  readonly REFUSED: 'refused';
  readonly WRONG_PIN: 'wrong-pin';
  readonly PIN_LOCKED: 'pin-locked';
  readonly NO_PIN: 'no-pin';
  readonly NO_CARD: 'no-card';
  readonly NO_CARD_LIBRARY: 'no-card-library';
  readonly NO_KEY: 'no-key';
  readonly CARD_BUSY: 'card-busy';
  readonly CARD_FAILURE: 'card-failure';
}

export declare const ErrorKind: ErrorKinds;

export type OstrabelErrorKind = ErrorKinds[keyof ErrorKinds];

export interface OstrabelErrorDetails {
  code?: number;
  text?: string;
  moduleCode?: number;
  moduleLabel?: string;
  cause?: unknown;
}

export declare class OstrabelError extends Error {
  constructor(kind: OstrabelErrorKind, message: string, details?: OstrabelErrorDetails);
  readonly name: 'OstrabelError';
  /** What went wrong, for the page to act on. */
  kind: OstrabelErrorKind;
  /** The agent's result code, when it answered. */
  code: number|undefined;
  /** The agent's text, when it answered. */
  text: string|undefined;
  /** The login module's failure code: its own (990, 991, 5) or a PKCS#11 return value. */
  moduleCode: number|undefined;
  /** The login module's failure label, such as "C_Login". */
  moduleLabel: string|undefined;
}

/** One answer of the agent. */
export interface AgentAnswer {
  code: number;
  text: string;
}

export interface SignResult {
  label: string;
  /** Upper-case hexadecimal. */
  signature: string;
}

export interface PublicKeyResult {
  label: string;
  /** Hexadecimal, big-endian. */
  exponent: string;
  /** Hexadecimal, big-endian. */
  modulus: string;
}

export interface ModuleFailure {
  code: number;
  label: string;
}

export interface RsaPublicJwk {
  kty: 'RSA';
  e: string;
  n: string;
}

export declare function parseAnswer(body: string): AgentAnswer;
export declare function refusalError(answer: AgentAnswer): OstrabelError;
export declare function parseModuleFailure(line: string): ModuleFailure|null;
export declare function moduleError(line: string): OstrabelError;
export declare function parseSignResult(line: string): SignResult;
export declare function parseKeyResult(line: string): PublicKeyResult;
export declare function hexToBytes(hex: string): Uint8Array;

export declare const SIGNATURE_ALGORITHM:
    {readonly name: 'RSASSA-PKCS1-v1_5'; readonly hash: 'SHA-1'};
export declare function publicKeyJwk(exponentHex: string, modulusHex: string): RsaPublicJwk;
export declare function importPublicKey(
    exponentHex: string, modulusHex: string, subtle?: SubtleCrypto): Promise<CryptoKey>;
export declare function verifySignature(
    key: CryptoKey, signatureHex: string, data: string|BufferSource,
    subtle?: SubtleCrypto): Promise<boolean>;

export interface OstrabelClientOptions {
  /** Default "127.0.0.1". */
  host?: string;
  /** Tried in order; default 64001, 64002, 64003. */
  ports?: readonly number[];
  /**
   * How long one port may take to answer while looking for the agent; 0: no limit. Default 3000.
   */
  findTimeoutMs?: number;
  /** How long a call may take; 0 (the default): no limit, as a PIN prompt waits for the user. */
  callTimeoutMs?: number;
  /** The fetch to use; default the global one. */
  fetch?: (input: string, init: RequestInit) => Promise<Response>;
}

export declare class OstrabelClient {
  constructor(options?: OstrabelClientOptions);
  host: string;
  ports: number[];
  findTimeoutMs: number;
  callTimeoutMs: number;
  /** The port of the agent found last; null before. */
  port: number|null;

  request(port: number, method: string, query: string, timeoutMs: number): Promise<AgentAnswer>;
  findAgent(): Promise<number>;
  call(query: string): Promise<AgentAnswer>;
  initDll(name: string): Promise<string>;
  execMethod(token: string, method: string, ...params: string[]): Promise<string>;
  finalize(token: string): Promise<void>;
  sign(token: string, pin: string, data: string): Promise<SignResult>;
  getKey(token: string): Promise<PublicKeyResult>;
  withModule<T>(name: string, use: (token: string) => Promise<T>| T): Promise<T>;
  agentVersion(): Promise<string|null>;
}

export as namespace Ostrabel;
