// The soak's arithmetic: slopes and growth of a series of samples taken once a
// minute, and the table the run prints.

/** Least-squares slope of `ys` over `xs` (per unit of x); NaN with fewer than two points. */
export function slope(xs, ys) {
  const n = Math.min(xs.length, ys.length);
  if (n < 2) return NaN;
  const mx = xs.slice(0, n).reduce((a, b) => a + b, 0) / n;
  const my = ys.slice(0, n).reduce((a, b) => a + b, 0) / n;
  let num = 0;
  let den = 0;
  for (let i = 0; i < n; i++) {
    num += (xs[i] - mx) * (ys[i] - my);
    den += (xs[i] - mx) ** 2;
  }
  return den === 0 ? NaN : num / den;
}

/** Growth in percent from `from` to `to`; NaN when `from` is not positive. */
export const growthPercent = (from, to) => (from > 0 ? ((to - from) / from) * 100 : NaN);

/**
 * The first sample at or after `warmMinute` (the load has settled by then) and
 * the last one: the pair that growth is measured between (no first when none is that late).
 */
export function settledPair(samples, warmMinute) {
  return { first: samples.find((s) => s.minute >= warmMinute), last: samples.at(-1) };
}

const cell = (v) => (typeof v === 'number' ? (Number.isInteger(v) ? String(v) : v.toFixed(1)) : String(v ?? ''));

/** A plain-text table: one row per sample, one column per series. */
export function sampleTable(samples, columns) {
  const rows = [['minute', ...columns.map((c) => c.label)]];
  for (const s of samples) rows.push([cell(s.minute), ...columns.map((c) => cell(c.value(s)))]);
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
  return rows.map((r) => r.map((v, i) => v.padStart(widths[i])).join('  ')).join('\n');
}
