import { describe, expect, it } from 'vitest';
import { readAllPages, type PageableQuery, type PageResult } from './pagedRead';

type Row = { id: string; n: number };

const rowsOf = (count: number): Row[] =>
  Array.from({ length: count }, (_, i) => ({ id: `id-${String(i).padStart(6, '0')}`, n: i }));

/**
 * A list behind a REST layer that answers at most `cap` rows per request,
 * filtered and ordered the way the query asks. `counts` says whether the
 * first page reports the list's length; `failOn` makes that request fail.
 */
function restList(rows: Row[], { cap = 1000, counts = true, failOn = -1, shuffle = false } = {}) {
  const requests: Array<{ first: boolean; after: string | null; order: string | null; limit: number | null }> = [];
  const query = (first: boolean): PageableQuery<Row> => {
    const asked = { first, after: null as string | null, order: null as string | null, limit: null as number | null };
    const q: PageableQuery<Row> = {
      gt(_column, value) {
        asked.after = value;
        return q;
      },
      order(column) {
        asked.order = column;
        return q;
      },
      limit(count) {
        asked.limit = count;
        return q;
      },
      then(onFulfilled, onRejected) {
        requests.push({ ...asked });
        let result: PageResult<Row>;
        if (requests.length - 1 === failOn) {
          result = { data: null, error: { message: 'NOT_AUTHENTICATED' } };
        } else {
          let page = rows.filter((r) => asked.after === null || r.id > asked.after);
          if (asked.order === 'id' && !shuffle) page = [...page].sort((a, b) => (a.id < b.id ? -1 : 1));
          page = page.slice(0, Math.min(asked.limit ?? Infinity, cap));
          if (shuffle) page = [...page].reverse();
          result = { data: page, error: null, count: first && counts ? rows.length : null };
        }
        return Promise.resolve(result).then(onFulfilled, onRejected);
      },
    };
    return q;
  };
  return { query, requests };
}

describe('readAllPages', () => {
  it.each([
    // rows in the list, the server's cap, whether the first page is counted, requests expected
    [0, 1000, true, 1],
    [5, 1000, true, 1],
    [1000, 1000, true, 1],
    [1001, 1000, true, 2],
    [2500, 1000, true, 3],
    [2500, 300, true, 9],
    [2500, 1000, false, 3],
  ])('reads all of %i rows under a cap of %i (counted: %s) in %i requests', async (count, cap, counts, requests) => {
    const list = restList(rowsOf(count), { cap, counts });
    const { data, error } = await readAllPages(list.query, 'id');
    expect(error).toBeNull();
    expect(data).toEqual(rowsOf(count));
    expect(list.requests).toHaveLength(requests);
    expect(list.requests.every((r) => r.order === 'id' && r.limit === 1000)).toBe(true);
    expect(list.requests.map((r) => r.first)).toEqual(list.requests.map((_, i) => i === 0));
  });

  it('asks each page for the rows after the last key of the one before', async () => {
    const list = restList(rowsOf(2100));
    await readAllPages(list.query, 'id');
    expect(list.requests.map((r) => r.after)).toEqual([null, 'id-000999', 'id-001999']);
  });

  it('without a count, a server capped below the page size ends the read at its first page', async () => {
    const list = restList(rowsOf(700), { cap: 300, counts: false });
    const { data } = await readAllPages(list.query, 'id');
    expect(data).toHaveLength(300);
  });

  it('a failing page fails the whole read instead of giving part of the list', async () => {
    const list = restList(rowsOf(2500), { failOn: 1 });
    expect(await readAllPages(list.query, 'id')).toEqual({ data: null, error: { message: 'NOT_AUTHENTICATED' } });
  });

  it('pages that do not follow the key are refused rather than read in a loop', async () => {
    const list = restList(rowsOf(2500), { shuffle: true });
    const { data, error } = await readAllPages(list.query, 'id');
    expect(data).toBeNull();
    expect(String(error)).toMatch(/not ordered by id/);
  });
});
