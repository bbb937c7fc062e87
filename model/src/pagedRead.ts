// Reads a whole list from a REST layer that answers at most a fixed number of
// rows per request (1,000 by default on hosted projects), which otherwise cuts
// a long list short without an error. Pages follow a unique key in ascending
// order and each asks for the rows after the last key seen, so rows added or
// removed between pages shift nothing. Only supabase-js's query shape is used.

export const PAGE_ROWS = 1000;

export interface PageResult<T> {
  data: T[] | null;
  error: unknown;
  count?: number | null;
}

/** The part of a supabase-js filter builder that paging needs. */
export interface PageableQuery<T> extends PromiseLike<PageResult<T>> {
  gt(column: string, value: string): PageableQuery<T>;
  order(column: string, options?: { ascending?: boolean }): PageableQuery<T>;
  limit(count: number): PageableQuery<T>;
}

/**
 * Every row of the list that `query` selects, read page by page along the
 * unique column `key`. `query(true)` builds the first page and should ask for
 * an exact count: the read then ends once that many rows have come, so one
 * request reads a list that fits in one page and a server whose cap is below
 * `pageRows` still yields every row. Without a count, a page shorter than
 * asked ends it. Resolves with the first failing page's error instead of a
 * partial list.
 */
export async function readAllPages<T extends Record<string, unknown>>(
  query: (first: boolean) => PageableQuery<T>,
  key: string,
  pageRows: number = PAGE_ROWS,
): Promise<{ data: T[] | null; error: unknown }> {
  const rows: T[] = [];
  let expected: number | null = null;
  let after: string | null = null;
  for (;;) {
    let q = query(after === null);
    if (after !== null) q = q.gt(key, after);
    const page = await q.order(key, { ascending: true }).limit(pageRows);
    if (page.error) return { data: null, error: page.error };
    const got = page.data ?? [];
    if (after === null && typeof page.count === 'number') expected = page.count;
    // Each key must follow the one before, or the next page could repeat or skip rows.
    let previous: string | null = after;
    for (const row of got) {
      const value = row[key];
      if (typeof value !== 'string' || (previous !== null && value <= previous)) {
        return { data: null, error: new Error(`rows are not ordered by ${key}`) };
      }
      previous = value;
    }
    rows.push(...got);
    if (got.length === 0) break;
    if (expected !== null ? rows.length >= expected : got.length < pageRows) break;
    after = previous;
  }
  return { data: rows, error: null };
}
