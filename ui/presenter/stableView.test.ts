import { describe, expect, it } from 'vitest';
import type { Question } from '@quillora/model/types';
import { presenterView } from './stableView';

const at = (min: number) => new Date(Date.UTC(2025, 2, 4, 9, min)).toISOString();
const q = (id: string, min: number, patch: Partial<Question> = {}): Question => ({
  id,
  session_id: 's1',
  body: `Question ${id}?`,
  status: 'active',
  votes_count: 0,
  created_at: at(min),
  answered_at: null,
  ...patch,
});
// what the overlay receives: a fresh copy of everything, every time
const copy = <T>(x: T): T => JSON.parse(JSON.stringify(x));

const questions = [
  q('a', 1),
  q('b', 2, { votes_count: 3 }),
  q('c', 3, { status: 'answered', answered_at: at(5) }),
  q('d', 4),
];
const reactions = { a: { like: 2 }, c: { love: 1, wow: 1 } };

describe('presenter view over fresh copies', () => {
  const first = presenterView(questions, reactions);

  it('orders and maps as the lists require', () => {
    expect(first.openIds).toEqual(['a', 'b', 'd']);
    expect(first.answered.map((x) => x.id)).toEqual(['c']);
    expect(first.open[1]).toMatchObject({ id: 'b', votes: 3, status: 'open' });
  });

  it('hands back every record, list and map of an unchanged copy', () => {
    const next = presenterView(copy(questions), copy(reactions), first);
    expect(next.open).toBe(first.open);
    expect(next.answered).toBe(first.answered);
    expect(next.openIds).toBe(first.openIds);
    expect(next.reactions).toBe(first.reactions);
  });

  it.each([
    ['one vote', (list: Question[]): void => void (list[1].votes_count = 4), ['b'], 'open'],
    ['one text', (list: Question[]): void => void (list[3].body = 'Edited?'), ['d'], 'open'],
    ['an answer time', (list: Question[]): void => void (list[2].answered_at = at(6)), ['c'], 'answered'],
  ] as const)('renews only the record whose %s changed', (_name, change, renewed, listName) => {
    const list = copy(questions);
    change(list);
    const next = presenterView(list, copy(reactions), first);
    const all = [...next.open, ...next.answered];
    const before = [...first.open, ...first.answered];
    for (const record of all) {
      const old = before.find((x) => x.id === record.id)!;
      expect(record === old).toBe(!(renewed as readonly string[]).includes(record.id));
    }
    expect(next[listName]).not.toBe(first[listName]);
    expect(next[listName === 'open' ? 'answered' : 'open']).toBe(first[listName === 'open' ? 'answered' : 'open']);
  });

  it('moves a question between the lists when its status changes', () => {
    const list = copy(questions);
    list[0].status = 'answered';
    list[0].answered_at = at(9);
    const next = presenterView(list, reactions, first);
    expect(next.openIds).toEqual(['b', 'd']);
    expect(next.answered.map((x) => x.id)).toEqual(['a', 'c']);
    expect(next.open[0]).toBe(first.open[1]);
  });

  it.each([
    ['a changed count', { a: { like: 3 }, c: { love: 1, wow: 1 } }, ['a']],
    ['a new question with reactions', { ...reactions, b: { think: 1 } }, ['b']],
    ['entries in another order', { a: { like: 2 }, c: { wow: 1, love: 1 } }, ['c']],
  ])('renews the reactions of %s only', (_name, changed, renewed) => {
    const next = presenterView(copy(questions), copy(changed), first);
    expect(next.reactions).not.toBe(first.reactions);
    expect(next.reactions).toEqual(changed);
    for (const id of Object.keys(first.reactions)) {
      if (!renewed.includes(id)) expect(next.reactions[id]).toBe(first.reactions[id]);
    }
  });

  it('does not take a removed entry for an unchanged map', () => {
    const next = presenterView(copy(questions), { b: undefined, c: { love: 1, wow: 1 } }, first);
    expect(next.reactions.a).toBeUndefined();
  });

  it('drops hidden questions', () => {
    const list = copy(questions);
    list[1].status = 'hidden';
    expect(presenterView(list, reactions, first).openIds).toEqual(['a', 'd']);
  });
});
