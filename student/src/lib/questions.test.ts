import { mergeQuestion, questionMap } from '@quillora/model/questions';
import type { Question } from '@quillora/model/types';
import { answeredQuestions, openQuestions } from './questions';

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

describe('question ordering after a merge', () => {
  it('a question answered later moves to the answered list', () => {
    const map = mergeQuestion(questionMap([q('a', 1, '2025-03-03T09:00:00.000Z')]), {
      id: 'a',
      status: 'answered',
      answered_at: '2025-03-03T10:00:00.000Z',
    });
    expect(openQuestions(map)).toEqual([]);
    expect(answeredQuestions(map).map((x) => x.id)).toEqual(['a']);
  });
});
