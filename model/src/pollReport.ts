// What the class report says about each poll: its kind, its results as lines
// of text, the rating mean, a quiz's score and the open-text ranked list.
import { cloudEntries, REPORT_RANKED } from './pollCloud';
import { pollPercent } from './percent';
import { pollKind, resultRows } from './pollKinds';
import type { Poll } from './types';
import { englishReport, type ReportLanguage } from './i18n/reportCatalogues';

export interface PollReportRow {
  label: string;
  count: number;
  /** "40%"; empty for ranked open-text entries. */
  share: string;
  correct: boolean;
}

export interface PollReport {
  /** "Multiple choice quiz · 12 answers" */
  kindLine: string;
  question: string;
  rows: PollReportRow[];
  /** "Mean 3.4 (1 = Easy, 5 = Hard)", "Quiz score: 75% right (9 of 12)", "No answers." */
  notes: string[];
}

export function pollReport(poll: Poll, { t, format }: ReportLanguage = englishReport()): PollReport {
  const kind = pollKind(poll);
  const total = typeof poll.total === 'number' ? poll.total : 0;
  const kindName = t.t(`report.poll.${kind}`);
  const kindLine = t.t(kind === 'single' ? 'report.poll.votes' : 'report.poll.answers', {
    kind: poll.quiz ? t.t('report.poll.quiz', { kind: kindName }) : kindName,
    count: total,
    n: format.count(total),
  });
  const notes: string[] = [];
  let rows: PollReportRow[];
  if (kind === 'text') {
    rows = cloudEntries(poll.answers)
      .slice(0, REPORT_RANKED)
      .map((e) => ({ label: e.term, count: e.count, share: '', correct: false }));
    if (rows.length === 0) notes.push(t.t('report.poll.noAnswers'));
  } else {
    rows = resultRows(poll).map((r) => ({
      label: r.label,
      count: r.votes,
      share: format.percent(r.percent),
      correct: r.correct,
    }));
  }
  if (kind === 'rating') {
    const mean =
      typeof poll.mean === 'number'
        ? t.t('report.poll.mean', { mean: format.decimal(poll.mean) })
        : t.t('report.poll.noRatings');
    notes.push(
      poll.low_label || poll.high_label
        ? t.t('report.poll.scale', {
            note: mean,
            low: poll.low_label || '-',
            max: format.count(poll.rating_max ?? 5),
            high: poll.high_label || '-',
          })
        : mean,
    );
  }
  if (poll.quiz && typeof poll.right === 'number') {
    notes.push(
      t.t('report.poll.score', {
        share: format.percent(pollPercent(poll.right, total)),
        right: format.count(poll.right),
        total: format.count(total),
      }),
    );
  }
  return { kindLine, question: poll.question, rows, notes };
}
