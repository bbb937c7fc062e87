// The send-report endpoint: one RFC 5322 message in the outbox on success,
// and each failure code the desktop turns into a message.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import {
  API,
  ROOT,
  classCode,
  database,
  decodeQuotedPrintable,
  insertClass,
  insertQuestion,
  reportMoment,
  signedIn,
} from './server-support.mjs';

const OUTBOX = join(ROOT, '.local/outbox');
let db, teacher, stranger, classId, code;
// Five days back, in New York and in UTC.
const NY = 'America/New_York';
const at = (hh, mm, zone = NY) => reportMoment(5, hh, mm, zone);
const created = [];

const outbox = () => {
  try {
    return readdirSync(OUTBOX).filter((f) => f.endsWith('.eml'));
  } catch {
    return [];
  }
};

function send(token, body, raw = false) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  return fetch(`${API}/api/send-report`, { method: 'POST', headers, body: raw ? body : JSON.stringify(body) }).then(
    async (r) => ({ status: r.status, json: await r.json().catch(() => null) }),
  );
}

async function sendAndRead(token, body) {
  const before = new Set(outbox());
  const r = await send(token, body);
  const fresh = outbox().filter((f) => !before.has(f));
  created.push(...fresh);
  return { ...r, fresh, message: fresh.length ? readFileSync(join(OUTBOX, fresh[0]), 'utf8') : null };
}

before(async () => {
  db = await database();
  // Report sends are counted in the database for ten minutes, this machine's
  // address included: earlier runs do not count against this one.
  await db.query("delete from private.rate_events where bucket like 'report-%'");
  teacher = await signedIn();
  stranger = await signedIn();
  code = classCode();
  classId = await insertClass(db, teacher.user.id, {
    code,
    title: 'Physics “waves” – week 3',
    status: 'closed',
    created_at: at(9, 5).iso,
    closed_at: at(10, 0).iso,
    expires_at: at(21, 5).iso,
  });
  await insertQuestion(db, classId, 'Why is the sky blue? ☀️', { votes_count: 2, created_at: at(9, 10).iso });
  await insertQuestion(db, classId, 'What is a wavelength?', {
    votes_count: 5,
    status: 'answered',
    created_at: at(9, 20).iso,
  });
  await insertQuestion(db, classId, 'Same votes, asked later', { votes_count: 2, created_at: at(9, 30).iso });
  await insertQuestion(db, classId, 'A hidden rude question', {
    votes_count: 9,
    status: 'hidden',
    created_at: at(9, 40).iso,
  });
});

after(async () => {
  for (const f of created) rmSync(join(OUTBOX, f), { force: true });
  await db.end();
});

test('a report goes to the outbox as one message with recipients, subject and summary', async () => {
  const r = await sendAndRead(teacher.session.access_token, {
    sessionId: classId,
    to: ' head@school.example.org, parent@mail.example.com ',
    timeZone: 'America/New_York',
  });
  assert.equal(r.status, 200);
  assert.deepEqual(r.json, { ok: true });
  assert.equal(r.fresh.length, 1);
  const cut = r.message.indexOf('\r\n\r\n');
  const head = r.message.slice(0, cut);
  const rawBody = r.message.slice(cut + 4);
  const formatted = `${code.slice(0, 3)}-${code.slice(3)}`;
  assert.match(head, /^From: .+@.+$/m);
  assert.match(head, /^To: head@school\.example\.org, parent@mail\.example\.com$/m);
  assert.match(head, new RegExp(`^Subject: Quillora report: ${at(9, 5).short} ${formatted}$`, 'm'));
  assert.match(head, /^Date: \w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} \+0000$/m);
  assert.match(head, /^Message-ID: <[^<>@\s]+@[^<>\s]+>$/m);
  assert.match(head, /^MIME-Version: 1\.0$/m);
  assert.match(head, /^Content-Type: text\/plain; charset=UTF-8$/m);
  assert.match(head, /^Content-Transfer-Encoding: quoted-printable$/m);
  const body = decodeQuotedPrintable(rawBody);
  assert.ok(body.includes(`Date: ${at(9, 5).long}, ${at(9, 5).hm} - ${at(10, 0).hm} (America/New_York)`), body);
  assert.notEqual(at(9, 5).hm, '09:05', 'New York is not on UTC');
  assert.ok(body.includes('Class: Physics “waves” – week 3'));
  assert.ok(body.includes(`Code: ${formatted}`));
  assert.ok(body.includes('3 questions, 1 answered, 2 still open, 9 votes'));
  const order = ['What is a wavelength?', 'Why is the sky blue? ☀️', 'Same votes, asked later'].map((t) =>
    body.indexOf(t),
  );
  assert.ok(order.every((i) => i > 0) && order[0] < order[1] && order[1] < order[2], 'most voted first, ties by time');
  assert.ok(!body.includes('rude'));
  assert.ok(body.includes('1 question was hidden by the teacher and is not listed.'));
  assert.ok(body.includes(`5 votes | Answered | asked at ${at(9, 20).hm}`));
});

test('questions still waiting for review stay out of the list and count in the note with the hidden ones', async () => {
  const waitingId = await insertClass(db, teacher.user.id, {
    code: classCode(),
    status: 'closed',
    created_at: at(11, 0).iso,
    closed_at: at(12, 0).iso,
    expires_at: at(23, 0).iso,
  });
  await insertQuestion(db, waitingId, 'Shown to the room', { votes_count: 1, created_at: at(11, 5).iso });
  await insertQuestion(db, waitingId, 'Never reviewed text', { status: 'pending', created_at: at(11, 6).iso });
  await insertQuestion(db, waitingId, 'Hidden text', { status: 'hidden', created_at: at(11, 7).iso });
  const r = await sendAndRead(teacher.session.access_token, { sessionId: waitingId, to: 'a@b.org', timeZone: 'UTC' });
  assert.equal(r.status, 200);
  const body = decodeQuotedPrintable(r.message.slice(r.message.indexOf('\r\n\r\n') + 4));
  assert.ok(body.includes('1 question, 0 answered, 1 still open, 1 vote'), body);
  assert.ok(!body.includes('Never reviewed') && !body.includes('Hidden text'));
  assert.ok(body.includes('2 questions were hidden or left waiting for review and are not listed.'), body);
});

test("the teacher's reply stands under its question, every line of it indented, in any script", async () => {
  const repliedId = await insertClass(db, teacher.user.id, {
    code: classCode(),
    status: 'closed',
    created_at: at(13, 0).iso,
    closed_at: at(14, 0).iso,
    expires_at: at(23, 30).iso,
  });
  const asked = await insertQuestion(db, repliedId, 'Why do waves bend?', {
    votes_count: 3,
    created_at: at(13, 5).iso,
  });
  await insertQuestion(db, repliedId, 'No reply here', { votes_count: 1, created_at: at(13, 6).iso });
  await db.query("update public.questions set reply = $2, replied_at = now(), status = 'answered' where id = $1", [
    asked,
    'Refraction: see p. 12.\nΔιάθλαση — 折射 — انكسار',
  ]);
  const r = await sendAndRead(teacher.session.access_token, { sessionId: repliedId, to: 'a@b.org', timeZone: 'UTC' });
  assert.equal(r.status, 200);
  const body = decodeQuotedPrintable(r.message.slice(r.message.indexOf('\r\n\r\n') + 4)).replace(/\r\n/g, '\n');
  assert.ok(
    body.includes(
      `1. Why do waves bend?\n   3 votes | Answered | asked at 13:05\n   Reply: Refraction: see p. 12.\n   Διάθλαση — 折射 — انكسار\n\n2. No reply here\n`,
    ),
    body,
  );
});

test('an unknown time zone falls back to UTC', async () => {
  const r = await sendAndRead(teacher.session.access_token, {
    sessionId: classId,
    to: 'a@b.org',
    timeZone: 'Mars/Olympus',
  });
  assert.equal(r.status, 200);
  assert.ok(decodeQuotedPrintable(r.message.slice(r.message.indexOf('\r\n\r\n') + 4)).includes('09:05 - 10:00 (UTC)'));
});

test('each failure answers with its code and writes nothing', async () => {
  const token = teacher.session.access_token;
  const before = outbox().length;
  const cases = [
    ['no token', await send(null, { sessionId: classId, to: 'a@b.org', timeZone: 'UTC' }), 401, 'unauthorized'],
    [
      'forged token',
      await send(token.slice(0, -4) + 'AAAA', { sessionId: classId, to: 'a@b.org', timeZone: 'UTC' }),
      401,
      'unauthorized',
    ],
    ['not JSON', await send(token, '{"sessionId": ', true), 400, 'invalid_request'],
    [
      'bad address',
      await send(token, { sessionId: classId, to: 'not-an-address', timeZone: 'UTC' }),
      400,
      'invalid_email',
    ],
    [
      'header injection',
      await send(token, { sessionId: classId, to: 'a@b.org\r\nBcc: c@d.org', timeZone: 'UTC' }),
      400,
      'invalid_email',
    ],
    ['empty list', await send(token, { sessionId: classId, to: '', timeZone: 'UTC' }), 400, 'invalid_email'],
    [
      'four addresses',
      await send(token, { sessionId: classId, to: 'a@b.org,c@d.org,e@f.org,g@h.org', timeZone: 'UTC' }),
      400,
      'too_many_recipients',
    ],
    [
      "someone else's class",
      await send(stranger.session.access_token, { sessionId: classId, to: 'a@b.org', timeZone: 'UTC' }),
      404,
      'not_found',
    ],
    [
      'unknown class',
      await send(token, { sessionId: '00000000-0000-0000-0000-000000000000', to: 'a@b.org', timeZone: 'UTC' }),
      404,
      'not_found',
    ],
    ['not an id', await send(token, { sessionId: "x' or 1=1 --", to: 'a@b.org', timeZone: 'UTC' }), 404, 'not_found'],
  ];
  for (const [name, r, status, code] of cases) {
    assert.equal(r.status, status, name);
    assert.deepEqual(r.json, { error: code }, name);
  }
  assert.equal(outbox().length, before);
});

test('sending is rate limited per user', async () => {
  const user = await signedIn();
  const { rows } = await db.query(`insert into public.sessions (owner_id, code) values ($1, $2) returning id::text`, [
    user.user.id,
    classCode(),
  ]);
  const results = [];
  for (let i = 0; i < 6; i++) {
    const r = await sendAndRead(user.session.access_token, { sessionId: rows[0].id, to: 'a@b.org', timeZone: 'UTC' });
    results.push(r.status === 200 ? 'ok' : r.json.error);
  }
  assert.deepEqual(results, ['ok', 'ok', 'ok', 'ok', 'ok', 'rate_limited']);
  // Another user is not affected.
  const other = await sendAndRead(teacher.session.access_token, { sessionId: classId, to: 'a@b.org', timeZone: 'UTC' });
  assert.equal(other.status, 200);
});

test("the report is written in the teacher's language, with the class's own texts kept as they are", async () => {
  // a teacher of their own, so that the per-teacher limit of the tests above is not reached
  const linguist = await signedIn();
  const zone = 'Europe/Berlin';
  const when = (hh, mm) => reportMoment(4, hh, mm, zone);
  const hostile = "Wellen {title} {0, plural, other {#}} '{'";
  const langId = await insertClass(db, linguist.user.id, {
    code: classCode(),
    title: hostile,
    status: 'closed',
    created_at: when(8, 0).iso,
    closed_at: when(9, 0).iso,
    expires_at: when(20, 0).iso,
  });
  await insertQuestion(db, langId, 'Warum {count} ist der Himmel blau?', {
    votes_count: 2,
    status: 'answered',
    created_at: when(8, 10).iso,
  });
  await insertQuestion(db, langId, 'Noch eine', { votes_count: 1, created_at: when(8, 20).iso });
  await insertQuestion(db, langId, 'Verborgen', { status: 'hidden', created_at: when(8, 30).iso });
  const read = async (language) => {
    const r = await sendAndRead(linguist.session.access_token, {
      sessionId: langId,
      to: 'a@b.org',
      timeZone: zone,
      language,
    });
    assert.equal(r.status, 200);
    const cut = r.message.indexOf('\r\n\r\n');
    const subject = r.message
      .slice(0, cut)
      .match(/^Subject: (.*)$/m)[1]
      .replace(/=\?UTF-8\?B\?([^?]*)\?=/g, (_, b64) => Buffer.from(b64, 'base64').toString('utf8'));
    return { subject, body: decodeQuotedPrintable(r.message.slice(cut + 4)).replace(/\r\n/g, '\n') };
  };
  const date = (locale, style) =>
    new Intl.DateTimeFormat(locale, { dateStyle: style, timeZone: zone }).format(new Date(when(8, 0).iso));

  const de = await read('de');
  assert.equal(de.subject, `Quillora-Bericht: ${date('de', 'long')} ${de.body.match(/Kurscode: (\S+)/)[1]}`);
  for (const line of [
    'Quillora-Kursbericht\n',
    `Kurs: ${hostile}\n`,
    `Datum: ${date('de', 'full')}, ${when(8, 0).hm} - ${when(9, 0).hm} (${zone})\n`,
    '2 Fragen, 1 beantwortet, 1 noch offen, 3 Stimmen\n',
    `1. Warum {count} ist der Himmel blau?\n   2 Stimmen | Beantwortet | gestellt um ${when(8, 10).hm}\n`,
    `2. Noch eine\n   1 Stimme | Offen | gestellt um ${when(8, 20).hm}\n`,
    '1 Frage wurde von der Lehrkraft ausgeblendet und ist nicht aufgeführt.\n',
    'Anonyme Fragen aus Quillora Prototypes.',
  ])
    assert.ok(de.body.includes(line), `${line}\n---\n${de.body}`);
  assert.ok(!/Class report|questions|votes|asked at/.test(de.body), de.body);

  // Arabic writes its own digits and plural forms
  const ar = await read('ar');
  assert.ok(ar.subject.startsWith('تقرير Quillora: '), ar.subject);
  // Arabic-Indic or Western digits, as the backend's ICU writes the language's numbers
  assert.match(ar.body, /[2٢] سؤالان، /);
  assert.match(ar.body, /[2٢] صوتان \| تمت الإجابة \| طُرح الساعة [0-9٠-٩]{2}:[0-9٠-٩]{2}\n/);
  assert.ok(ar.body.includes(`الحصة: ${hostile}`), ar.body);

  // a language without a catalogue, as an older page or another caller sends it, reads English
  const other = await read('xx-Unknown');
  assert.ok(other.subject.startsWith('Quillora report: '), other.subject);
  assert.ok(other.body.includes('2 questions, 1 answered, 1 still open, 3 votes'), other.body);
});
