import { describe, expect, it } from 'vitest';
import {
  addAskedQuestion,
  loadedMap,
  mergeQuestion,
  questionLengthProblem,
  questionMap,
  questionMapOf,
  raiseVotes,
  removeQuestion,
  toPresenterQuestions,
} from './questions';
import { question } from './testing/fakeClient';
import type { Question } from './types';

const q = (id: string, o: Partial<Question> = {}) => question(id, o) as Question;

const row = (id: string, votes: number, created: string, extra: Partial<Question> = {}) =>
  q(id, { votes_count: votes, created_at: created, ...extra });

describe('mergeQuestion', () => {
  const held = questionMapOf([q('a', { votes_count: 2 }), q('b')]);
  it.each<[string, unknown, boolean, string[] | 'same', Partial<Question> | null]>([
    [
      'partial update of a held question',
      { id: 'a', votes_count: 5 },
      true,
      ['a', 'b'],
      { votes_count: 5, body: 'Question a?' },
    ],
    ['partial record for an unknown id is ignored', { id: 'z', votes_count: 1 }, true, 'same', null],
    ['whole new question is appended', q('c'), false, ['a', 'b', 'c'], null],
    [
      'hidden kept with keepHidden',
      { id: 'a', status: 'hidden', answered_at: null },
      true,
      ['a', 'b'],
      { status: 'hidden' },
    ],
    ['hidden removed without keepHidden', { id: 'a', status: 'hidden' }, false, ['b'], null],
    ['hidden for an unknown id without keepHidden', { id: 'z', status: 'hidden' }, false, 'same', null],
    ['votes_count of the wrong type', { id: 'a', votes_count: '5' }, true, 'same', null],
    ['body missing on a new record', { id: 'n', votes_count: 0, created_at: 'x' }, true, 'same', null],
    ['id not text', { ...q('x'), id: 7 }, true, 'same', null],
    ['not a record', 'nope', true, 'same', null],
  ])('%s', (_name, record, keepHidden, ids, fields) => {
    const next = mergeQuestion(held, record, keepHidden);
    if (ids === 'same') {
      expect(next).toBe(held);
      return;
    }
    expect([...next.keys()]).toEqual(ids);
    if (fields) expect(next.get('a')).toMatchObject(fields);
    expect(held.get('a')!.votes_count).toBe(2); // the old map is never changed in place
  });
});

describe("the asker's own answers from the server", () => {
  const answered = q('a', { status: 'answered', answered_at: '2025-03-03T09:05:00.000Z', reply: 'See page 12.' });
  const held = questionMapOf([answered, q('b', { votes_count: 7 })]);

  it('a late insert row takes nothing back from a question already held', () => {
    expect(addAskedQuestion(held, q('a', { reply: null }))).toBe(held);
    expect(held.get('a')).toMatchObject({ status: 'answered', reply: 'See page 12.' });
  });

  it('the insert row adds a question the channel has not brought yet', () => {
    expect([...addAskedQuestion(held, q('c')).keys()]).toEqual(['a', 'b', 'c']);
    expect(addAskedQuestion(held, null)).toBe(held);
  });

  it.each<[string, string, number, number]>([
    ['a newer count raises it', 'b', 9, 9],
    ['an older count than the batch brought is ignored', 'b', 5, 7],
    ['the same count changes nothing', 'b', 7, 7],
  ])('%s', (_name, id, votes, expected) => {
    const next = raiseVotes(held, id, votes);
    expect(next.get(id)!.votes_count).toBe(expected);
    if (expected === 7) expect(next).toBe(held);
  });

  it('a count for a question not held waits for its own message', () => {
    expect(raiseVotes(held, 'z', 3)).toBe(held);
  });
});

describe('toPresenterQuestions', () => {
  it('drops pending ones, keeps hidden ones for "Show again" and maps every other status', () => {
    const out = toPresenterQuestions([
      q('a', { status: 'answered', answered_at: '2025-03-03T09:10:00.000Z', votes_count: 3 }),
      q('p', { status: 'pending' }),
      q('b', { status: 'active' }),
      q('c', { status: 'weird' as Question['status'] }),
    ]);
    expect(out).toEqual([
      {
        id: 'a',
        text: 'Question a?',
        createdAt: Date.UTC(2025, 2, 3, 9),
        votes: 3,
        status: 'answered',
        answeredAt: Date.UTC(2025, 2, 3, 9, 10),
      },
      { id: 'b', text: 'Question b?', createdAt: Date.UTC(2025, 2, 3, 9), votes: 0, status: 'open' },
      { id: 'c', text: 'Question c?', createdAt: Date.UTC(2025, 2, 3, 9), votes: 0, status: 'open' },
    ]);
    expect('answeredAt' in out[1]).toBe(false);
    expect(toPresenterQuestions([q('h', { status: 'hidden' })])[0].status).toBe('hidden');
  });
});

describe('merging broadcasts', () => {
  const base = questionMap([row('a', 1, '2025-03-03T09:00:00.000Z')]);

  it('adds a whole new question', () => {
    const map = mergeQuestion(base, row('n', 0, '2025-03-03T09:30:00.000Z'));
    expect([...map.keys()]).toEqual(['a', 'n']);
  });

  it('updates a held question from a partial record and keeps its other fields', () => {
    const map = mergeQuestion(base, { id: 'a', status: 'answered', answered_at: '2025-03-03T10:00:00.000Z' });
    expect(map.get('a')).toMatchObject({ body: 'Question a?', votes_count: 1, status: 'answered' });
    expect(base.get('a')!.status).toBe('active'); // the old map is untouched
  });

  it.each([
    ['a partial record for an unknown id', { id: 'zz', votes_count: 3 }],
    ['a record without id', { body: 'x', votes_count: 0, created_at: 't' }],
    ['a record whose votes are not a number', { ...row('n', 0, 't'), votes_count: '3' as unknown as number }],
    ['nothing', null],
  ])('ignores %s', (_name, record) => {
    expect(mergeQuestion(base, record as Partial<Question> | null)).toBe(base);
  });

  it('drops a question that becomes hidden, even from a partial record', () => {
    const map = mergeQuestion(base, { id: 'a', session_id: 's1', status: 'hidden', answered_at: null });
    expect(map.has('a')).toBe(false);
  });

  it('removes a deleted question and ignores unknown ids', () => {
    expect(removeQuestion(base, 'a').size).toBe(0);
    expect(removeQuestion(base, 'zz')).toBe(base);
    expect(removeQuestion(base, 42)).toBe(base);
  });
});

describe('questionMap', () => {
  it('keeps whole rows that are not hidden', () => {
    const rows = [
      row('a', 1, '2025-03-03T09:00:00.000Z'),
      row('h', 9, '2025-03-03T09:01:00.000Z', { status: 'hidden' }),
      { ...row('x', 0, '2025-03-03T09:02:00.000Z'), body: undefined as unknown as string },
    ];
    expect([...questionMap(rows).keys()]).toEqual(['a']);
    expect([...questionMapOf(rows).keys()]).toEqual(['a', 'h', 'x']);
  });
});

describe('question length', () => {
  it.each([
    ['', 'short'],
    ['  ab  ', 'short'],
    ['abc', null],
    ['x'.repeat(280), null],
    ['x'.repeat(281), 'long'],
    ['😀'.repeat(280), null], // counted by characters, not UTF-16 units
    ['😀'.repeat(281), 'long'],
  ])('%j → %s', (text, problem) => {
    expect(questionLengthProblem(text)).toBe(problem);
  });
});

describe('loadedMap', () => {
  const at = (minute: number) => `2025-03-03T09:${String(minute).padStart(2, '0')}:00.000Z`;
  const held = questionMapOf([row('h1', 0, at(1)), row('h2', 0, at(2)), row('h5', 0, at(5)), row('gone', 0, at(6))]);
  it.each([
    // [what, rows loaded, the limit, ids after]
    ['a load with room to spare is the whole class', ['h2:2', 'n7:7'], 3, ['h2', 'n7']],
    ['a full load keeps the held questions older than all it brought', ['h5:5', 'n7:7'], 2, ['h1', 'h2', 'h5', 'n7']],
    ['a full load drops the held questions inside its window that it did not bring', ['h1:1', 'n7:7'], 2, ['h1', 'n7']],
    ['a full load wins over the held copy of a question it brought', ['h2:2', 'h5:5'], 2, ['h1', 'h2', 'h5']],
    ['an empty load empties the map', [], 2, []],
  ])('%s', (_what, loaded, limit, ids) => {
    const rows = loaded.map((s) => {
      const [id, minute] = s.split(':');
      return row(id, 9, at(Number(minute)));
    });
    const map = loadedMap(held, rows, limit);
    expect([...map.keys()].sort()).toEqual([...ids].sort());
    for (const r of rows) expect(map.get(r.id)?.votes_count).toBe(9);
    expect(map.has('gone')).toBe(false);
  });
});
