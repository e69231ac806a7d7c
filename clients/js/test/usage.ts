// Compiled, never run: the declarations must accept what a page writes and reject misuse.
import {ErrorKind, OstrabelClient, OstrabelError, importPublicKey, parseKeyResult, parseSignResult, verifySignature, type OstrabelErrorKind,} from 'ostrabel-client';

async function signIn(pin: string, challenge: string): Promise<boolean> {
  const agent = new OstrabelClient({findTimeoutMs: 0, callTimeoutMs: 30000});
  const port: number = await agent.findAgent();
  void port;
  const key = await agent.withModule('Quillomat', (token) => agent.getKey(token));
  const cryptoKey: CryptoKey = await importPublicKey(key.exponent, key.modulus);
  try {
    const {signature} =
        await agent.withModule('Quillomat', (token) => agent.sign(token, pin, challenge));
    return await verifySignature(cryptoKey, signature, challenge);
  } catch (error) {
    if (error instanceof OstrabelError) {
      const kind: OstrabelErrorKind = error.kind;
      if (kind === ErrorKind.WRONG_PIN) {
        return false;
      }
      const moduleCode: number|undefined = error.moduleCode;
      void moduleCode;
    }
    throw error;
  }
}

const version: Promise<string|null> = new OstrabelClient().agentVersion();
const label: string = parseSignResult('0,key,00').label;
const modulus: string = parseKeyResult('0,key,03,00').modulus;
void signIn;
void version;
void label;
void modulus;

// @ts-expect-error: kinds are a closed set
const unknownKind: OstrabelErrorKind = 'pin-wrong';
// @ts-expect-error: parameters are texts
new OstrabelClient().execMethod('1', 'sign', 1234);
// @ts-expect-error: time limits are numbers
new OstrabelClient({callTimeoutMs: '5000'});
void unknownKind;
