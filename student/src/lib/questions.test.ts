import {
  answeredQuestions,
  mergeQuestion,
  openQuestions,
  questionLengthProblem,
  questionMap,
  removeQuestion,
  type Question,
} from './questions';

const q = (id: string, votes: number, created: string, extra: Partial<Question> = {}): Question => ({
  id,
  session_id: 's1',
  body: `question ${id}`,
  status: 'active',
  votes_count: votes,
  created_at: created,
  answered_at: null,
  ...extra,
});

describe('question ordering', () => {
  const rows = [
    q('a', 1, '2025-03-03T09:00:00.000Z'),
    q('b', 5, '2025-03-03T09:01:00.000Z'),
    q('c', 1, '2025-03-03T09:02:00.000Z'),
    q('d', 9, '2025-03-03T09:03:00.000Z', { status: 'answered', answered_at: '2025-03-03T09:10:00.000Z' }),
    q('e', 0, '2025-03-03T09:04:00.000Z'),
    q('f', 2, '2025-03-03T09:05:00.000Z', { status: 'answered', answered_at: '2025-03-03T09:20:00.000Z' }),
    q('h', 50, '2025-03-03T09:06:00.000Z', { status: 'hidden' }),
  ];

  it('lists open questions by votes, newest first among equals, without answered or hidden ones', () => {
    expect(openQuestions(questionMap(rows)).map((x) => x.id)).toEqual(['b', 'c', 'a', 'e']);
  });

  it('lists answered questions most recently answered first', () => {
    expect(answeredQuestions(questionMap(rows)).map((x) => x.id)).toEqual(['f', 'd']);
  });

  it('moves a question up when its votes grow', () => {
    const map = mergeQuestion(questionMap(rows), { id: 'e', votes_count: 6 });
    expect(openQuestions(map).map((x) => x.id)).toEqual(['e', 'b', 'c', 'a']);
  });
});

describe('merging broadcasts', () => {
  const base = questionMap([q('a', 1, '2025-03-03T09:00:00.000Z')]);

  it('adds a whole new question', () => {
    const map = mergeQuestion(base, q('n', 0, '2025-03-03T09:30:00.000Z'));
    expect([...map.keys()]).toEqual(['a', 'n']);
  });

  it('updates a held question from a partial record and keeps its other fields', () => {
    const map = mergeQuestion(base, { id: 'a', status: 'answered', answered_at: '2025-03-03T10:00:00.000Z' });
    expect(map.get('a')).toMatchObject({ body: 'question a', votes_count: 1, status: 'answered' });
    expect(base.get('a')!.status).toBe('active'); // the old map is untouched
  });

  it.each([
    ['a partial record for an unknown id', { id: 'zz', votes_count: 3 }],
    ['a record without id', { body: 'x', votes_count: 0, created_at: 't' }],
    ['a record whose votes are not a number', { ...q('n', 0, 't'), votes_count: '3' as unknown as number }],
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
