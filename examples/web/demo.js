// The demo page: signs a random challenge with the card through the agent's login module and
// checks the signature here with WebCrypto. Opened as "#auto&pin=..." it signs in at once.
(function () {
  "use strict";

  function show(id, text) {
    document.getElementById(id).textContent = text;
  }

  function verdict(result, text) {
    const element = document.getElementById("verdict");
    element.dataset.result = result;
    element.textContent = text;
  }

  function randomChallenge() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    return "login-" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  function hexToBytes(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; ++i) {
      bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
    }
    return bytes;
  }

  // JWK integers are unsigned big-endian base64url without leading zero bytes.
  function hexToBase64Url(hex) {
    let bytes = hexToBytes(hex);
    let start = 0;
    while (start < bytes.length - 1 && bytes[start] === 0) {
      ++start;
    }
    bytes = bytes.subarray(start);
    const binary = String.fromCharCode(...bytes);
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }

  // The login module signs the text's bytes (UTF-8 here) with RSASSA-PKCS1-v1_5 over SHA-1.
  async function verifySignature(exponentHex, modulusHex, signatureHex, text) {
    const jwk = { kty: "RSA", e: hexToBase64Url(exponentHex), n: hexToBase64Url(modulusHex) };
    const algorithm = { name: "RSASSA-PKCS1-v1_5", hash: "SHA-1" };
    const key = await crypto.subtle.importKey("jwk", jwk, algorithm, false, ["verify"]);
    const data = new TextEncoder().encode(text);
    return crypto.subtle.verify(algorithm, key, hexToBytes(signatureHex), data);
  }

  // The module's text "0,label,value,..." as [label, value, ...] with `valueCount` values; a label
  // may hold commas. Throws with the module's text when the card operation failed.
  function moduleFields(step, answer, valueCount) {
    const fields = answer.text.split(",");
    if (answer.code !== 0 || fields[0] !== "0" || fields.length < valueCount + 2) {
      throw new Error(`${step} failed: ||${answer.code}||${answer.text}||`);
    }
    const values = fields.slice(fields.length - valueCount);
    return [fields.slice(1, fields.length - valueCount).join(","), ...values];
  }

  // The agent's own version, answered through the card module when one is installed.
  async function showAgentVersion(agent) {
    try {
      const token = await agent.initDll("DorVIKA");
      const answer = await agent.execMethod(token, "GetVersion");
      await agent.finalize(token);
      show("version", answer.code === 0 ? answer.text : "unknown");
    } catch (error) {
      show("version", "no card module (" + error.message + ")");
    }
  }

  async function signAndVerify(agent, pin) {
    const token = await agent.initDll("Quillomat");
    try {
      const challenge = randomChallenge();
      show("challenge", challenge);
      const signed = await agent.execMethod(token, "sign", pin, challenge);
      const [label, signature] = moduleFields("sign", signed, 1);
      show("signature", signature);
      const key = await agent.execMethod(token, "getKey");
      const [keyLabel, exponent, modulus] = moduleFields("getKey", key, 2);
      show("key", `${keyLabel}: exponent ${exponent}, ${modulus.length * 4}-bit modulus`);
      const verified = await verifySignature(exponent, modulus, signature, challenge);
      verdict(verified ? "verified" : "not-verified",
              verified ? `Signature verified: signed in with "${label}".`
                       : "The signature does not verify.");
    } finally {
      await agent.finalize(token);
    }
  }

  async function signIn(pin) {
    verdict("running", "Looking for the agent...");
    const agent = new OstrabelClient();
    try {
      show("agent", `https://127.0.0.1:${await agent.findAgent()}/`);
    } catch (error) {
      show("agent", "none");
      verdict("no-agent", error.message);
      return;
    }
    await showAgentVersion(agent);
    verdict("running", "Signing...");
    try {
      await signAndVerify(agent, pin);
    } catch (error) {
      verdict("failed", error.message);
    }
  }

  document.getElementById("sign-in").addEventListener("submit", (event) => {
    event.preventDefault();
    signIn(document.getElementById("pin").value);
  });

  // The fragment never leaves the browser; it is cleared so the PIN does not stay in the address.
  const options = new URLSearchParams(location.hash.slice(1));
  if (options.has("auto")) {
    const pin = options.get("pin") || "";
    history.replaceState(null, "", location.pathname);
    signIn(pin);
  }
})();
