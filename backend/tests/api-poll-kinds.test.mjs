// Poll kinds through the real client library against the local backend: two
// phones answer and change their answers while the teacher's channel follows,
// a quiz stays hidden on the class channel until the reveal, and the e-mailed
// report carries the polls.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { apiUnavailable, call, closeClient, listen, signedInClient } from './helpers.mjs';
import { API, ROOT, decodeQuotedPrintable } from './server-support.mjs';

const skip = await apiUnavailable();

describe('poll kinds through the client library', { skip: skip ?? false }, () => {
  const clients = [];
  after(async () => {
    for (const c of clients) await closeClient(c);
  });
  async function classWithPhones() {
    const teacher = (await signedInClient()).client;
    const phones = [(await signedInClient()).client, (await signedInClient()).client];
    clients.push(teacher, ...phones);
    const session = await call(teacher, 'create_session', { p_title: 'Kinds' });
    for (const phone of phones) await call(phone, 'join_session', { p_code: session.code });
    const live = await listen(teacher, `session:${session.id}`, ['poll_upserted', 'counts_changed']);
    const phoneLive = await listen(phones[1], `session:${session.id}`, ['poll_upserted', 'counts_changed']);
    return { teacher, phones, session, live, phoneLive };
  }

  test('open text: both phones answer, one changes, and the channel converges to the stored answers', async () => {
    const { teacher, phones, session, live } = await classWithPhones();
    const poll = await call(teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'One word?',
      p_kind: 'text',
    });
    await call(phones[0], 'answer_poll', { p_poll_id: poll.id, p_text: 'Gravity', p_lang: 'en-GB' });
    await call(phones[1], 'answer_poll', { p_poll_id: poll.id, p_text: 'friction', p_lang: 'en' });
    await call(phones[0], 'answer_poll', { p_poll_id: poll.id, p_text: 'Friction', p_lang: 'en' });
    // Tallies reach the class in its batches of counts.
    const batch = await live.next('counts_changed', (p) => p.poll?.[poll.id]?.answers?.[0]?.count === 2);
    const last = batch.poll[poll.id];
    assert.deepEqual(last.answers, [{ text: 'Friction', count: 2, lang: 'en' }]);
    assert.equal(last.total, 2);
    const stored = await call(teacher, 'get_session_poll', { p_session_id: session.id });
    assert.deepEqual(stored.poll.answers, last.answers);
  });

  test('quiz: the class channel carries no results until the reveal, then the phones learn who was right', async () => {
    const { teacher, phones, session, phoneLive } = await classWithPhones();
    const poll = await call(teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: '2 + 2?',
      p_options: ['3', '4'],
      p_quiz: true,
      p_correct: [1],
    });
    assert.deepEqual(poll.correct, [1], 'the teacher sees the correct answer');
    await call(phones[0], 'answer_poll', { p_poll_id: poll.id, p_options: [1] });
    await call(phones[1], 'answer_poll', { p_poll_id: poll.id, p_options: [0] });
    const batch = await phoneLive.next('counts_changed', (p) => p.poll?.[poll.id]?.total === 2);
    const hidden = batch.poll[poll.id];
    assert.deepEqual([hidden.counts, hidden.correct, hidden.revealed], [[], undefined, false]);
    await call(teacher, 'reveal_poll', { p_poll_id: poll.id });
    const shown = await phoneLive.next('poll_upserted', (p) => p.id === poll.id && p.revealed === true);
    assert.deepEqual([shown.counts, shown.correct, shown.status], [[1, 1], [1], 'closed']);
    const verdicts = [];
    for (const phone of phones) {
      verdicts.push((await call(phone, 'get_session_poll', { p_session_id: session.id })).poll.my_correct);
    }
    assert.deepEqual(verdicts, [true, false]);
  });

  test('the e-mailed report lists the polls after the questions, in any script', async () => {
    const { teacher, phones, session } = await classWithPhones();
    const rating = await call(teacher, 'create_poll', {
      p_session_id: session.id,
      p_question: 'Насколько ясно?',
      p_kind: 'rating',
      p_rating_max: 5,
      p_low_label: 'Nada',
      p_high_label: '完全',
    });
    await call(phones[0], 'answer_poll', { p_poll_id: rating.id, p_rating: 4 });
    await call(phones[1], 'answer_poll', { p_poll_id: rating.id, p_rating: 5 });
    await call(teacher, 'end_session', { p_session_id: session.id });
    const outboxDir = join(ROOT, '.local/outbox');
    const list = () => {
      try {
        return readdirSync(outboxDir).filter((f) => f.endsWith('.eml'));
      } catch {
        return [];
      }
    };
    const before = new Set(list());
    const token = (await teacher.auth.getSession()).data.session.access_token;
    const res = await fetch(`${API}/api/send-report`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({ sessionId: session.id, to: 'head@school.example.org', timeZone: 'UTC' }),
    });
    assert.equal(res.status, 200);
    const fresh = list().filter((f) => !before.has(f));
    assert.equal(fresh.length, 1);
    const raw = readFileSync(join(outboxDir, fresh[0]), 'utf8');
    const body = decodeQuotedPrintable(raw.slice(raw.indexOf('\r\n\r\n') + 4)).replace(/\r\n/g, '\n');
    assert.ok(body.indexOf('No questions in this class.') < body.indexOf('Polls\n-----'), body);
    assert.ok(
      body.includes(
        '1. Насколько ясно?\n   Rating | 2 answers\n   - 1: 0 (0%)\n   - 2: 0 (0%)\n   - 3: 0 (0%)\n' +
          '   - 4: 1 (50%)\n   - 5: 1 (50%)\n   Mean 4.5 (1 = Nada, 5 = 完全)\n',
      ),
      body,
    );
  });
});
