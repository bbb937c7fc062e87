// Runs inside another network namespace: relays the DevTools protocol of a
// browser listening on that namespace's loopback over this process's standard
// streams, one JSON message per line, so that a test outside can drive it.
//   node cdp-relay.mjs <port>
import { createInterface } from 'node:readline';
import WebSocket from 'ws';

const port = Number(process.argv[2]);
const until = Date.now() + 60_000;

async function endpoint() {
  for (;;) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (res.ok) return (await res.json()).webSocketDebuggerUrl;
    } catch {
      /* not listening yet */
    }
    if (Date.now() > until) throw new Error(`no DevTools endpoint on port ${port}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const socket = new WebSocket(await endpoint(), { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
const queued = [];
socket.on('open', () => {
  for (const m of queued.splice(0)) socket.send(m);
});
socket.on('message', (data) => process.stdout.write(`${data}\n`));
socket.on('close', () => process.exit(0));
socket.on('error', (error) => {
  console.error(`cdp-relay: ${error.message}`);
  process.exit(1);
});
createInterface({ input: process.stdin }).on('line', (line) => {
  if (socket.readyState === WebSocket.OPEN) socket.send(line);
  else queued.push(line);
});
process.stdin.on('end', () => socket.close());
