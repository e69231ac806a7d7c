// A stand-in for the agent: HTTPS with the development certificate on 127.0.0.1, answering
// request lines with the agent's exact framing. `answer(fields, method)` gives {code, text}
// (with `delayMs` to answer late), {raw} to send other bytes and close, or null to leave the
// request hanging; `preflight` is the reply to OPTIONS. Tests need NODE_EXTRA_CA_CERTS set to the
// development authority so that fetch trusts it, as a browser trusts the real agent.
import {readFileSync} from 'node:fs';
import net from 'node:net';
import tls from 'node:tls';
import {fileURLToPath} from 'node:url';

const dev = fileURLToPath(new URL('../../../agent/resources/dev/', import.meta.url));
const credentials = {
  key: readFileSync(dev + 'localhost.key.pem'),
  cert: readFileSync(dev + 'localhost.crt.pem'),
};

const HEADER = 'HTTP/1.0 200 OK\r\nServer: Apache/2.0.61 (Unix)\r\n' +
    'Access-Control-Allow-Origin: * \r\n' +
    'Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n' +
    'Access-Control-Allow-Headers: X-PINGOTHER\r\n' +
    'Access-Control-Allow-Private-Network: true\r\nContent-Type: text/plain\r\n';

export function agentResponse(code, text) {
  const body = Buffer.from(`||${code}||${text === '' ? 'null' : text}||`, 'utf8');
  return Buffer.concat([Buffer.from(HEADER + `Content-Length: ${body.length}\r\n\r\n`), body]);
}

// Ports that were free a moment ago, for agents that come and go.
export async function freePorts(count) {
  const servers =
      await Promise.all(Array.from({length: count}, () => new Promise((resolve) => {
                                                      const server = net.createServer().listen(
                                                          0, '127.0.0.1', () => resolve(server));
                                                    })));
  const ports = servers.map((server) => server.address().port);
  await Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
  return ports;
}

export class FakeAgent {
  constructor(answer, {preflight = { code: -1, text: 'OKK' }} = {}) {
    this.answer = answer;
    this.preflight = preflight;
    this.requests = [];
    this.sockets = new Set();
    this.server = tls.createServer(credentials, (socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
      socket.on('error', () => {});
      socket.on('data', (data) => this.#read(socket, data.toString('latin1')));
    });
  }

  #read(socket, request) {
    const line = request.split(/\r?\n/)[0];
    const match = /^(\w+) (\S*) HTTP\//.exec(line);
    if (!match) {
      return;
    }
    const [, method, target] = match;
    this.requests.push(`${method} ${target}`);
    const query = target.includes('?') ? target.slice(target.indexOf('?') + 1) : '';
    const fields = Object.fromEntries(new URLSearchParams(query));
    const reply = method === 'OPTIONS' ? this.preflight : this.answer(fields, method);
    if (!reply) {
      return;
    }
    if (reply.raw !== undefined) {
      socket.end(reply.raw);
      return;
    }
    const send = () => socket.write(agentResponse(reply.code, reply.text));
    if (reply.delayMs) {
      setTimeout(send, reply.delayMs);
    } else {
      send();
    }
  }

  listen(port = 0) {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, '127.0.0.1', () => resolve(this.server.address().port));
    });
  }

  close() {
    for (const socket of this.sockets) {
      socket.destroy();
    }
    return new Promise((resolve) => this.server.close(resolve));
  }
}

// A listener that accepts and never answers, TLS handshake included.
export async function silentListener(port = 0) {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close() {
      for (const socket of sockets) {
        socket.destroy();
      }
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
