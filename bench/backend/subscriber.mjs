// A WebSocket client cut down to what a subscriber in the bench needs: the
// handshake, unfragmented frames from the server, and masked text frames to it.
// Every subscriber of the server and of the bare fan-out uses it, so reading
// 500 copies of each broadcast costs the machine as little as it can and the
// figures describe the servers rather than the load generator.
import { connect } from 'node:net';
import { randomBytes } from 'node:crypto';

const OP_TEXT = 0x1,
  OP_CLOSE = 0x8,
  OP_PING = 0x9,
  OP_PONG = 0xa;

function clientFrame(opcode, payload) {
  const len = payload.length;
  const head =
    len < 126
      ? Buffer.from([0x80 | opcode, 0x80 | len])
      : len < 65536
        ? Buffer.from([0x80 | opcode, 0x80 | 126, len >> 8, len & 0xff])
        : (() => {
            const h = Buffer.alloc(10);
            h[0] = 0x80 | opcode;
            h[1] = 0x80 | 127;
            h.writeBigUInt64BE(BigInt(len), 2);
            return h;
          })();
  const mask = randomBytes(4);
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i++) body[i] ^= mask[i & 3];
  return Buffer.concat([head, mask, body]);
}

/**
 * Opens `url` (ws://host:port/path?query). `onOpen()` runs after the handshake,
 * `onText(buffer)` for each text frame; `localAddress` (another loopback address)
 * stands in for another device. Throws on a refused handshake, a
 * fragmented or masked frame, or a close from the server.
 */
export function subscribe(url, { onOpen, onText, onError, localAddress }) {
  const u = new URL(url);
  const sock = connect({ port: Number(u.port), host: u.hostname, localAddress });
  sock.setNoDelay(true);
  const key = randomBytes(16).toString('base64');
  sock.on('connect', () =>
    sock.write(
      `GET ${u.pathname}${u.search} HTTP/1.1\r\nHost: ${u.host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
        `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
    ),
  );
  sock.on('error', onError);
  let pending = null,
    open = false;
  sock.on('data', (chunk) => {
    let buf = pending ? Buffer.concat([pending, chunk]) : chunk;
    pending = null;
    if (!open) {
      const end = buf.indexOf('\r\n\r\n');
      if (end < 0) return void (pending = buf);
      const status = buf.toString('latin1', 0, buf.indexOf('\r\n'));
      if (!status.startsWith('HTTP/1.1 101')) return onError(new Error(`handshake refused: ${status}`));
      open = true;
      buf = buf.subarray(end + 4);
      onOpen();
    }
    let at = 0;
    while (buf.length - at >= 2) {
      const b0 = buf[at],
        b1 = buf[at + 1];
      if (!(b0 & 0x80) || b1 & 0x80) return onError(new Error('fragmented or masked frame from the server'));
      let len = b1 & 0x7f,
        head = 2;
      if (len === 126) {
        if (buf.length - at < 4) break;
        len = buf.readUInt16BE(at + 2);
        head = 4;
      } else if (len === 127) {
        if (buf.length - at < 10) break;
        len = Number(buf.readBigUInt64BE(at + 2));
        head = 10;
      }
      if (buf.length - at < head + len) break;
      const payload = buf.subarray(at + head, at + head + len);
      const opcode = b0 & 0x0f;
      if (opcode === OP_TEXT) onText(payload);
      else if (opcode === OP_PING) sock.write(clientFrame(OP_PONG, payload));
      else if (opcode === OP_CLOSE)
        return onError(new Error(`closed by the server (${len >= 2 ? payload.readUInt16BE(0) : 'no code'})`));
      at += head + len;
    }
    if (at < buf.length) pending = Buffer.from(buf.subarray(at));
  });
  return {
    send: (text) => sock.write(clientFrame(OP_TEXT, Buffer.from(text))),
    close: () => sock.destroy(),
  };
}

/** The channel protocol's join of a private channel, as the backend client sends it (ref "1"). */
export function privateJoin(topic, token) {
  return JSON.stringify({
    topic,
    event: 'phx_join',
    ref: '1',
    join_ref: '1',
    payload: {
      config: {
        broadcast: { self: false, ack: false },
        presence: { enabled: false },
        postgres_changes: [],
        private: true,
      },
      access_token: token,
    },
  });
}
