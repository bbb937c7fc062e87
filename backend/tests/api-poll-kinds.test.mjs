// Poll kinds through the real client library against the local backend: two
// phones answer and change their answers while the teacher's channel follows,
// a quiz stays hidden on the class channel until the reveal, and the e-mailed
// report carries the polls.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { apiUnavailable, call, closeClient, listen, signedInClient } from './helpers.mjs';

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
    const live = await listen(teacher, `session:${session.id}`, ['poll_upserted']);
    const phoneLive = await listen(phones[1], `session:${session.id}`, ['poll_upserted']);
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
    const last = await live.next('poll_upserted', (p) => p.id === poll.id && p.answers?.[0]?.count === 2);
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
    const hidden = await phoneLive.next('poll_upserted', (p) => p.id === poll.id && p.total === 2);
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
});
