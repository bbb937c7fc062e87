// The report e-mail through an SMTP server: a small sink on a free port
// records the conversation; a server of our own is pointed at it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  ROOT,
  classCode,
  database,
  decodeQuotedPrintable,
  insertClass,
  insertQuestion,
  ownServer,
  reportMoment,
  signedIn,
} from './server-support.mjs';

const OUTBOX = join(ROOT, '.local/outbox');
const outboxCount = () => {
  try {
    return readdirSync(OUTBOX).filter((f) => f.endsWith('.eml')).length;
  } catch {
    return 0;
  }
};

let db, teacher, classId, code;
const at = (hh, mm) => reportMoment(3, hh, mm, 'Europe/Paris');

before(async () => {
  db = await database();
  teacher = await signedIn();
  code = classCode();
  classId = await insertClass(db, teacher.user.id, {
    code,
    title: 'Optics',
    status: 'closed',
    created_at: at(8, 0).iso,
    closed_at: at(9, 0).iso,
    expires_at: at(20, 0).iso,
  });
  await insertQuestion(db, classId, 'Why do lenses bend light?', { votes_count: 4 });
  await insertQuestion(db, classId, 'Two lines\n. this one starts with a dot', { votes_count: 1 });
});

after(() => db.end());

/**
 * An SMTP sink. `auth`: mechanisms offered; `reply`: overrides per command
 * verb (e.g. { RCPT: '550 no such user' }). Records each session.
 */
async function sink({ auth = ['PLAIN', 'LOGIN'], reply = {} } = {}) {
  const sessions = [];
  const server = net.createServer((sock) => {
    const s = { commands: [], from: null, rcpt: [], data: null, rawData: null, auth: null };
    sessions.push(s);
    let buf = '';
    let inData = false;
    let login = null;
    const say = (line) => sock.write(line + '\r\n');
    say('220 sink ready');
    sock.on('data', (chunk) => {
      buf += chunk.toString('latin1');
      for (;;) {
        if (inData) {
          const end = buf.indexOf('\r\n.\r\n');
          if (end < 0) return;
          s.rawData = Buffer.from(buf.slice(0, end + 2), 'latin1').toString('utf8');
          s.data = s.rawData.replace(/^\.\./gm, '.');
          buf = buf.slice(end + 5);
          inData = false;
          say(reply.END ?? '250 queued');
          continue;
        }
        const nl = buf.indexOf('\r\n');
        if (nl < 0) return;
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 2);
        if (login) {
          login.push(Buffer.from(line, 'base64').toString('utf8'));
          if (login.length === 1) say('334 UGFzc3dvcmQ6');
          else {
            s.auth = { mech: 'LOGIN', user: login[0], password: login[1] };
            login = null;
            say('235 ok');
          }
          continue;
        }
        const verb = line.split(/[ :]/)[0].toUpperCase();
        s.commands.push(verb === 'AUTH' ? 'AUTH ' + line.split(' ')[1] : line);
        if (verb === 'MAIL') s.from = /<(.*)>/.exec(line)[1];
        if (verb === 'RCPT') s.rcpt.push(/<(.*)>/.exec(line)[1]);
        if (reply[verb]) say(reply[verb]);
        else if (verb === 'EHLO') {
          const lines = ['sink', ...(auth.length ? ['AUTH ' + auth.join(' ')] : []), '8BITMIME'];
          lines.forEach((l, i) => say((i === lines.length - 1 ? '250 ' : '250-') + l));
        } else if (verb === 'AUTH') {
          const [, mech, initial] = line.split(' ');
          if (mech === 'PLAIN') {
            const [, user, password] = Buffer.from(initial, 'base64').toString('utf8').split('\0');
            s.auth = { mech, user, password };
            say('235 ok');
          } else if (initial) {
            // The user name may come with the command (an initial response).
            login = [Buffer.from(initial, 'base64').toString('utf8')];
            say('334 UGFzc3dvcmQ6');
          } else {
            login = [];
            say('334 VXNlcm5hbWU6');
          }
        } else if (verb === 'MAIL' || verb === 'RCPT') {
          say('250 ok');
        } else if (verb === 'DATA') {
          inData = true;
          say('354 go ahead');
        } else if (verb === 'QUIT') {
          say('221 bye');
          sock.end();
        } else say('502 unknown');
      }
    });
    sock.on('error', () => {});
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { port: server.address().port, sessions, close: () => new Promise((r) => server.close(r)) };
}

async function withServer(t, env) {
  // Every case sends as the same teacher from this machine; the count of
  // report sends, kept in the database, is not what these cases are about.
  await db.query("delete from private.rate_events where bucket like 'report-%'");
  const server = await ownServer({ env });
  t.after(() => server.stop());
  const send = (to = 'head@school.example.org') =>
    fetch(`${server.url}/api/send-report`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${teacher.session.access_token}` },
      body: JSON.stringify({ sessionId: classId, to, timeZone: 'Europe/Paris' }),
    }).then(async (r) => ({ status: r.status, json: await r.json() }));
  return { server, send };
}

test('a report is delivered over SMTP with its envelope, credentials and content, and not to the outbox', async (t) => {
  const mail = await sink();
  t.after(() => mail.close());
  const { send } = await withServer(t, {
    QUILLORA_SMTP_URL: `smtp://mailer%40school.example.org:s%3Acret@127.0.0.1:${mail.port}`,
    QUILLORA_MAIL_FROM: 'Quillora Reports <reports@school.example.org>',
  });
  const before = outboxCount();
  const r = await send('head@school.example.org, parent@mail.example.com');
  assert.deepEqual(r, { status: 200, json: { ok: true } });
  assert.equal(outboxCount(), before);
  assert.equal(mail.sessions.length, 1);
  const s = mail.sessions[0];
  assert.deepEqual(s.auth, { mech: 'PLAIN', user: 'mailer@school.example.org', password: 's:cret' });
  assert.equal(s.from, 'reports@school.example.org');
  assert.deepEqual(s.rcpt, ['head@school.example.org', 'parent@mail.example.com']);
  assert.deepEqual(
    s.commands.map((c) => c.split(/[ :]/)[0]),
    ['EHLO', 'AUTH', 'MAIL', 'RCPT', 'RCPT', 'DATA', 'QUIT'],
  );
  const cut = s.data.indexOf('\r\n\r\n');
  const head = s.data.slice(0, cut);
  assert.match(head, /^From: Quillora Reports <reports@school\.example\.org>$/m);
  assert.match(head, /^To: head@school\.example\.org, parent@mail\.example\.com$/m);
  assert.match(
    head,
    new RegExp(`^Subject: Quillora report: ${at(8, 0).short} ${code.slice(0, 3)}-${code.slice(3)}$`, 'm'),
  );
  assert.match(head, /^Message-ID: <.+@.+>$/m);
  const body = decodeQuotedPrintable(s.data.slice(cut + 4));
  assert.ok(body.includes(`Date: ${at(8, 0).long}, ${at(8, 0).hm} - ${at(9, 0).hm} (Europe/Paris)`), body);
  assert.ok(body.indexOf('Why do lenses bend light?') < body.indexOf('Two lines'), 'most voted first');
  // A line of the message that starts with a dot travels doubled and arrives whole.
  assert.match(s.rawData, /^\.\. this one starts with a dot\r$/m);
  assert.ok(body.includes('\r\n. this one starts with a dot'), body);
});

test('the password may come from QUILLORA_SMTP_PASSWORD, with AUTH LOGIN, and is never logged', async (t) => {
  const mail = await sink({ auth: ['LOGIN'] });
  t.after(() => mail.close());
  const { server, send } = await withServer(t, {
    QUILLORA_SMTP_URL: `smtp://mailer@127.0.0.1:${mail.port}`,
    QUILLORA_SMTP_PASSWORD: 'Pa55-from-env',
  });
  assert.equal((await send()).status, 200);
  assert.deepEqual(mail.sessions[0].auth, { mech: 'LOGIN', user: 'mailer', password: 'Pa55-from-env' });
  assert.equal(mail.sessions[0].data === null, false);
  assert.ok(!server.log.includes('Pa55-from-env'));
});

test('a refusal or an unreachable server answers send_failed, and bad settings not_configured', async (t) => {
  const refusing = await sink({ reply: { RCPT: '550 5.1.1 no such mailbox' } });
  const failingData = await sink({ reply: { END: '554 5.7.1 rejected as spam' } });
  const noAuth = await sink({ auth: [] });
  t.after(() => Promise.all([refusing.close(), failingData.close(), noAuth.close()]));
  const closedPort = await new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
  const cases = [
    ['recipient refused', { QUILLORA_SMTP_URL: `smtp://127.0.0.1:${refusing.port}` }, 502, 'send_failed'],
    ['message refused', { QUILLORA_SMTP_URL: `smtp://127.0.0.1:${failingData.port}` }, 502, 'send_failed'],
    ['no way to log in', { QUILLORA_SMTP_URL: `smtp://u:secret-pw@127.0.0.1:${noAuth.port}` }, 502, 'send_failed'],
    ['nobody listening', { QUILLORA_SMTP_URL: `smtp://127.0.0.1:${closedPort}` }, 502, 'send_failed'],
    ['not an SMTP address', { QUILLORA_SMTP_URL: 'mailto:x@school.example.org' }, 503, 'not_configured'],
    [
      'unusable sender',
      { QUILLORA_SMTP_URL: `smtp://127.0.0.1:${refusing.port}`, QUILLORA_MAIL_FROM: 'nobody' },
      503,
      'not_configured',
    ],
  ];
  const before = outboxCount();
  for (const [name, env, status, error] of cases) {
    const { server, send } = await withServer(t, env);
    const r = await send();
    assert.deepEqual(r, { status, json: { error } }, name);
    assert.ok(!server.log.includes('secret-pw'), name);
    await server.stop();
  }
  assert.equal(outboxCount(), before);
  assert.deepEqual(refusing.sessions[0].rcpt, ['head@school.example.org']);
  assert.ok(!refusing.sessions[0].commands.includes('DATA'), 'no message after a refused recipient');
  assert.equal(refusing.sessions.length, 1, 'the unusable sender never reached the server');
  assert.ok(failingData.sessions[0].data.includes('Subject: Quillora report'));
  assert.ok(!noAuth.sessions[0].commands.some((c) => c.startsWith('MAIL')));
});
