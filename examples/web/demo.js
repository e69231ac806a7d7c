// The demo page: registers the card once (its public key, kept in this browser) and signs in by
// having the card sign a fresh challenge, verified here with WebCrypto against that key. Opened
// as "#auto&pin=..." it registers when needed and signs in at once (the tests do that).
import {ErrorKind, importPublicKey, OstrabelClient, OstrabelError, verifySignature,} from './ostrabel-client.js';

const KEY_STORE = 'ostrabel-demo-registered-key';

// What each failure means for the person at the page.
const ADVICE = {
  [ErrorKind.NO_AGENT]: [
    'The card agent is not running on this computer.',
    'Start DorvikaOstrabel (it sits in the notification area) and try again.'
  ],
  [ErrorKind.NETWORK]: ['The connection to the card agent broke off.', 'Try again.'],
  [ErrorKind.TIMEOUT]: ['The card agent did not answer in time.', 'Try again.'],
  [ErrorKind.NOT_AN_AGENT_ANSWER]:
      ['Something other than the card agent answered.', 'Restart the card agent and try again.'],
  [ErrorKind.MALFORMED_REQUEST]:
      ['The card agent did not understand this page.', 'Update the card agent.'],
  [ErrorKind.MODULE_NOT_PERMITTED]:
      ['The card agent does not offer card sign-in.', 'Update the card agent.'],
  [ErrorKind.MODULE_LIST_REFUSED]:
      ['The card agent refused its sign-in module as not genuine.', 'Reinstall the card agent.'],
  [ErrorKind.MODULE_CANNOT_LOAD]: [
    'The card agent could not start its sign-in module.', 'Restart the card agent and try again.'
  ],
  [ErrorKind.TOKEN_MISSING]: ['The page lost its session with the card agent.', 'Try again.'],
  [ErrorKind.TOKEN_EXPIRED_OR_UNKNOWN]:
      ['The session with the card agent has ended.', 'Try again.'],
  [ErrorKind.METHOD_UNKNOWN]:
      ['This card agent cannot sign in with the card.', 'Update the card agent.'],
  [ErrorKind.REFUSED]: ['The card agent refused the request.', 'Try again.'],
  [ErrorKind.WRONG_PIN]:
      ['The PIN is wrong.', 'Type it again carefully: after a few wrong tries the card locks.'],
  [ErrorKind.PIN_LOCKED]:
      ['The card is locked after too many wrong PINs.', 'Ask the card issuer to unlock it.'],
  [ErrorKind.NO_PIN]: ['No PIN was entered in the card window.', 'Try again and enter the PIN.'],
  [ErrorKind.NO_CARD]:
      ['No card was found.', 'Put your card in the reader (or connect the reader) and try again.'],
  [ErrorKind.NO_CARD_LIBRARY]: [
    'The card reader software is not installed.',
    'Install the card maker\'s software and try again.'
  ],
  [ErrorKind.NO_KEY]: ['The card holds no sign-in key.', 'Use the card issued for signing in.'],
  [ErrorKind.CARD_BUSY]: ['The card is busy with another request.', 'Wait a moment and try again.'],
  [ErrorKind.CARD_FAILURE]: ['The card could not complete the request.', 'Try again.'],
};

const $ = (id) => document.getElementById(id);

// "#auto&pin=..." registers when needed and signs in at once; "&report" also tells each state to
// the server the page came from (for browsers that tests cannot read the page of). The fragment
// never leaves the browser; it is cleared so the PIN does not stay in the address.
const options = new URLSearchParams(location.hash.slice(1));
if (location.hash) {
  history.replaceState(null, '', location.pathname);
}

// Numbered, as the reports may arrive out of order.
let reports = 0;
function report(fields) {
  if (options.has('report')) {
    const query = new URLSearchParams({n: ++reports, ...fields});
    fetch('/report?' + query, {cache: 'no-store'}).catch(() => {});
  }
}

function show(id, text) { $(id).textContent = text; }

// `result` is the machine-readable outcome on #verdict (with the failure's kind on the status
// box); `state` the look of the status box.
function status(state, result, text, advice = '', kind = '', detail = '') {
  $('status-box').dataset.state = state;
  $('status-box').dataset.kind = kind;
  $('verdict').dataset.result = result;
  show('verdict', text);
  show('advice', advice);
  show('detail', detail);
  report({state, result, kind, masked: CSS.supports('-webkit-text-security', 'disc')});
}

function failed(error) {
  const known = error instanceof OstrabelError && ADVICE[error.kind];
  const [words, advice] = known ? ADVICE[error.kind] : ['Something went wrong.', 'Try again.'];
  status(
      'failed', known && error.kind === ErrorKind.NO_AGENT ? 'no-agent' : 'failed', words, advice,
      known ? error.kind : 'unknown', String(error && error.message));
}

function busy(on) {
  for (const id of ['register-button', 'sign-in-button', 'forget-button']) {
    $(id).disabled = on;
  }
}

// The key kept by registering; null when there is none or what is kept is not such a key.
function registeredKey() {
  let key = null;
  try {
    key = JSON.parse(localStorage.getItem(KEY_STORE));
  } catch {
    return null;
  }
  const hex = (value) => typeof value === 'string' && /^([0-9A-F]{2})+$/i.test(value);
  return key && typeof key.label === 'string' && hex(key.exponent) && hex(key.modulus) ? key : null;
}

function showRegistration() {
  const key = registeredKey();
  $('register').hidden = key !== null;
  $('registered-as').hidden = key === null;
  if (key) {
    show('registered-as', `Registered card: ${key.label}`);
    show('key', `${key.label}: exponent ${key.exponent}, ${key.modulus.length * 4}-bit modulus`);
  }
}

function randomChallenge() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return 'login-' + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

const agent = new OstrabelClient();

async function findAgent() {
  status('looking', 'running', 'Looking for the card agent…');
  try {
    show('agent', `https://127.0.0.1:${await agent.findAgent()}/`);
  } catch (error) {
    show('agent', 'none');
    throw error;
  }
  // The card module is optional; its row shows only when it is installed.
  const version = await agent.agentVersion().catch(() => null);
  $('version-row').hidden = version === null;
  show('version', version === null ? '-' : version);
}

async function register() {
  await findAgent();
  status('waiting-card', 'running', 'Waiting for the card: enter its PIN in the card window…');
  const key = await agent.withModule('Quillomat', (token) => agent.getKey(token));
  await importPublicKey(key.exponent, key.modulus);  // refuses a key WebCrypto cannot use
  localStorage.setItem(KEY_STORE, JSON.stringify(key));
  showRegistration();
  status('registered', 'registered', `Card registered: ${key.label}.`);
  $('pin').focus();  // the register button went away with its section
}

async function signIn(pin) {
  const registered = registeredKey();
  await findAgent();
  const challenge = randomChallenge();
  show('challenge', challenge);
  status('signing', 'running', 'Signing with the card…');
  const signed = await agent.withModule('Quillomat', (token) => agent.sign(token, pin, challenge));
  show('signature', signed.signature);
  const key = await importPublicKey(registered.exponent, registered.modulus);
  if (await verifySignature(key, signed.signature, challenge)) {
    status('verified', 'verified', `Signed in with "${signed.label}". The signature is verified.`);
  } else {
    status(
        'failed', 'not-verified', 'The card is not the registered one.',
        'Sign in with the registered card, or forget it and register this one.');
  }
}

// Runs one action with the buttons held; every failure ends in words for the person, and the
// keyboard focus goes where trying again starts.
async function run(action, retryFrom) {
  busy(true);
  try {
    await action();
  } catch (error) {
    failed(error);
    busy(false);
    $(registeredKey() === null ? 'register-button' : retryFrom).focus();
  } finally {
    busy(false);
  }
}

$('register-button').addEventListener('click', () => run(register, 'register-button'));

$('sign-in').addEventListener('submit', (event) => {
  event.preventDefault();
  const pin = $('pin').value;
  // The PIN is needed for this one call only.
  $('pin').value = '';
  if (registeredKey() === null) {
    status('failed', 'failed', 'Register your card first.', 'Use "Register card" above.');
    $('register-button').focus();
    return;
  }
  run(() => signIn(pin), 'pin');
});

$('forget-button').addEventListener('click', () => {
  localStorage.removeItem(KEY_STORE);
  for (const id of ['key', 'challenge', 'signature']) {
    show(id, '-');
  }
  showRegistration();
  status('idle', 'none', 'The registered card was forgotten.');
  $('register-button').focus();
});

showRegistration();

if (options.has('auto')) {
  const pin = options.get('pin') || '';
  run(async () => {
    if (registeredKey() === null) {
      await register();
    }
    await signIn(pin);
  }, 'pin');
} else {
  (registeredKey() === null ? $('register-button') : $('pin')).focus();
}
