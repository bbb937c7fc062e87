import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { languageStore } from '@quillora/model/i18n/active';
import { ANNOUNCE_INTERVAL_MS, createAnnouncer, newQuestionsText, pollText } from './announcer';

describe('announcer', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('speaks at once, then at most once per interval with the newest text of each kind', () => {
    const spoken: string[] = [];
    const a = createAnnouncer((t) => spoken.push(t));
    a.say('questions', 'New question: one');
    expect(spoken).toEqual(['New question: one']);
    a.say('poll', 'Live poll: first');
    a.say('questions', '2 new questions. Newest: three');
    a.say('poll', 'Live poll: second');
    vi.advanceTimersByTime(ANNOUNCE_INTERVAL_MS - 1);
    expect(spoken).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(spoken).toEqual(['New question: one', '2 new questions. Newest: three Live poll: second']);
    vi.advanceTimersByTime(ANNOUNCE_INTERVAL_MS * 3);
    expect(spoken).toHaveLength(2);
  });

  it('says nothing after it is stopped', () => {
    const spoken: string[] = [];
    const a = createAnnouncer((t) => spoken.push(t));
    a.say('poll', 'a');
    a.say('poll', 'b');
    a.stop();
    vi.advanceTimersByTime(ANNOUNCE_INTERVAL_MS * 2);
    expect(spoken).toEqual(['a']);
  });
});

describe('announcement texts', () => {
  it.each([
    [['Why?'], 'New question: Why?'],
    [['Why?', 'How?'], '2 new questions. Newest: How?'],
  ])('questions %j', (texts, expected) => {
    expect(newQuestionsText(texts)).toBe(expected);
  });

  it.each([
    [{ status: 'open' as const, counts: [1, 0], total: 1 }, 'Live poll: Clear? 1 vote. Yes 100%, No 0%.'],
    [{ status: 'closed' as const, counts: [1, 2], total: 3 }, 'Poll closed: Clear? 3 votes. Yes 33%, No 67%.'],
    [
      { status: 'open' as const, question: 'Pick one', counts: [], total: 0 },
      'Live poll: Pick one. 0 votes. Yes 0%, No 0%.',
    ],
  ])('poll %j', (over, expected) => {
    expect(pollText({ id: 'p', question: 'Clear?', options: ['Yes', 'No'], ...over })).toBe(expected);
  });
});

describe('announcement texts in the page language', () => {
  it.each([
    [[1, 0], 'Идёт опрос: Clear? 1 голос. Yes 100%, No 0%.'],
    [[1, 2], 'Идёт опрос: Clear? 3 голоса. Yes 33%, No 67%.'],
    [[2, 3], 'Идёт опрос: Clear? 5 голосов. Yes 40%, No 60%.'],
  ])('a Russian poll counted %j takes the plural form of its number', async (counts, expected) => {
    const russian = await languageStore()!.setLocale('ru');
    try {
      const total = counts[0] + counts[1];
      const poll = { id: 'p', question: 'Clear?', options: ['Yes', 'No'], status: 'open' as const, counts, total };
      expect(pollText(poll, russian)).toBe(expected);
    } finally {
      await languageStore()!.setLocale('en');
    }
  });

  it('says new questions in Arabic with the dual form', async () => {
    const arabic = await languageStore()!.setLocale('ar');
    try {
      expect(newQuestionsText(['Why?', 'ما هذا؟'], arabic)).toBe('2 سؤالان جديدان. الأحدث: ما هذا؟');
    } finally {
      await languageStore()!.setLocale('en');
    }
  });
});
