// A client for web pages that talk to the DorvikaOstrabel agent on this machine. No dependencies:
// load it with a <script> tag and use the global OstrabelClient.
//
//   const agent = new OstrabelClient();
//   const token = await agent.initDll("Quillomat");
//   const answer = await agent.execMethod(token, "sign", pin, data);  // {code, text}
//   await agent.finalize(token);
(function (global) {
  "use strict";

  const AGENT_PORTS = [64001, 64002, 64003];

  class OstrabelError extends Error {
    constructor(message, code) {
      super(message);
      this.name = "OstrabelError";
      this.code = code;
    }
  }

  // Every answer of the agent is a body "||code||text||"; an empty text arrives as "null".
  function parseAnswer(body) {
    const match = /^\|\|(-?\d+)\|\|([\s\S]*)\|\|$/.exec(body);
    if (!match) {
      throw new OstrabelError("not an answer of the agent: " + body.slice(0, 80), undefined);
    }
    return { code: Number(match[1]), text: match[2] };
  }

  class OstrabelClient {
    constructor(options = {}) {
      this.host = options.host || "127.0.0.1";
      this.ports = options.ports || AGENT_PORTS;
      // Only for finding the agent: a call may wait as long as the user takes at a PIN prompt.
      this.findTimeoutMs = options.findTimeoutMs || 5000;
      this.port = null;
    }

    // The custom header makes every call a preflighted request, so the agent's CORS answer is
    // what lets the page read it, from any origin.
    async request(port, method, query, timeoutMs) {
      const init = { method, headers: { "X-PINGOTHER": "Ostrabel" }, cache: "no-store" };
      if (timeoutMs) {
        init.signal = AbortSignal.timeout(timeoutMs);
      }
      const response = await fetch(`https://${this.host}:${port}/?${query}`, init);
      return parseAnswer(await response.text());
    }

    // The first port whose agent answers the preflight's "OKK"; remembered for later calls.
    async findAgent() {
      for (const port of this.ports) {
        try {
          const answer = await this.request(port, "OPTIONS", "", this.findTimeoutMs);
          if (answer.code === -1 && answer.text === "OKK") {
            this.port = port;
            return port;
          }
        } catch (error) {
          // Nothing there, or not our agent: try the next port.
        }
      }
      throw new OstrabelError(`no agent answers on ports ${this.ports.join(", ")}`, undefined);
    }

    async call(query) {
      if (this.port === null) {
        await this.findAgent();
      }
      return this.request(this.port, "GET", query, 0);
    }

    // Loads a plug-in module; its DLLToken.
    async initDll(name) {
      const answer = await this.call("InitDLL=" + encodeURIComponent(name));
      if (answer.code !== 0) {
        throw new OstrabelError(answer.text, answer.code);
      }
      return answer.text;
    }

    // Calls `method` of the module loaded under `token` with Param1, Param2, ... as given.
    async execMethod(token, method, ...params) {
      let query = "ExecMethod=" + encodeURIComponent(method);
      query += "&DLLToken=" + encodeURIComponent(token);
      params.forEach((value, index) => {
        query += `&Param${index + 1}=` + encodeURIComponent(value);
      });
      return this.call(query);
    }

    // Releases the module's record in the agent.
    async finalize(token) {
      return this.execMethod(token, "finalize");
    }
  }

  OstrabelClient.parseAnswer = parseAnswer;
  OstrabelClient.Error = OstrabelError;
  OstrabelClient.PORTS = AGENT_PORTS;
  global.OstrabelClient = OstrabelClient;
})(typeof window !== "undefined" ? window : globalThis);
