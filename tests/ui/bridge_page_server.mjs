// Development harness: serves the built interface folder over HTTP to any WebKit browser,
// with the native door replaced by a shim that forwards each command to a real
// tavrin-bridge process. Events (volumeMounted, drops) are sent with POST /event.
//   node bridge_page_server.mjs --ui build/ui --bridge build/cli/tavrin-bridge --port 8765 [-- BRIDGE-ARGS]
// Not the product: the product page runs inside the app.

import { createServer } from 'node:http';
import { spawn } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import { join, extname } from 'node:path';
import { createInterface } from 'node:readline';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const ui = option('--ui');
const bridgeProgram = option('--bridge');
const port = Number(option('--port', '8765'));
const bridgeArgs = args.includes('--') ? args.slice(args.indexOf('--') + 1) : [];

const bridge = spawn(bridgeProgram, bridgeArgs, { stdio: ['pipe', 'pipe', 'inherit'] });
const pending = new Map();
let seq = 0;
createInterface({ input: bridge.stdout }).on('line', (line) => {
  const reply = JSON.parse(line);
  const waiter = pending.get(reply.seq);
  if (!waiter) return;
  pending.delete(reply.seq);
  waiter(reply);
});

const shim = `
window.webkit = { messageHandlers: { native: { postMessage: async (message) => {
  const response = await fetch('/call', { method: 'POST', body: JSON.stringify(message) });
  const reply = await response.json();
  if ('error' in reply) throw new Error(reply.error);
  return reply.value;
} } } };
const events = new EventSource('/events');
events.onmessage = (e) => { try { (0, eval)(JSON.parse(e.data)); } catch (error) { console.error(error); } };
`;
const clients = new Set();
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

createServer((request, response) => {
  if (request.method === 'POST' && (request.url === '/call' || request.url === '/event')) {
    let body = '';
    request.on('data', (chunk) => {
      body += chunk;
    });
    request.on('end', () => {
      if (request.url === '/event') {
        for (const client of clients) client.write(`data: ${JSON.stringify(body)}\n\n`);
        response.end('{}');
        return;
      }
      const id = ++seq;
      pending.set(id, (reply) => {
        response.setHeader('Content-Type', 'application/json');
        response.end(JSON.stringify(reply));
      });
      bridge.stdin.write(`${JSON.stringify({ seq: id, message: JSON.parse(body) })}\n`);
    });
    return;
  }
  if (request.url === '/events') {
    response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    clients.add(response);
    request.on('close', () => clients.delete(response));
    return;
  }
  const name = request.url === '/' ? 'index.html' : decodeURIComponent(request.url.slice(1).split('?')[0]);
  const file = join(ui, name);
  if (name.includes('..') || !existsSync(file)) {
    response.statusCode = 404;
    response.end();
    return;
  }
  let data = readFileSync(file);
  if (name === 'index.html')
    data = Buffer.from(
      data
        .toString('utf8')
        .replace('<script src="app.js"></script>', `<script>${shim}</script><script src="app.js"></script>`),
    );
  response.setHeader('Content-Type', types[extname(name)] || 'application/octet-stream');
  response.end(data);
}).listen(port, '127.0.0.1', () => console.log(`serving ${ui} on http://127.0.0.1:${port}/`));
