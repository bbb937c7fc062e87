// Bundled by run.mjs: the real controller, feed and report code, driven with
// the recording client so only our own work is measured.
import { createLabControllerCore, type LabClient } from '../../ui/lab/core';
import { buildReportPdf } from '../../ui/lab/report/pdf';
import { classSession, FakeClient, question } from '@quillora/model/testing/fakeClient';
import type { ClassSession, Question } from '@quillora/model/types';
import type { ClassExport } from '@quillora/model/csvExport';
import { spreadsheetBytes } from '../../ui/lab/spreadsheet';

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

/** Median time to merge one question_upserted into a 500-question feed and produce the next Snapshot. */
export async function mergeBench(rounds = 2000): Promise<{ median: number; p95: number }> {
  const fake = new FakeClient();
  const core = createLabControllerCore({
    client: fake as unknown as LabClient,
    host: {
      inDesktopHost: false,
      listen: async () => () => {},
      emitTo: async () => {},
      invoke: async () => undefined as never,
    },
    studentWebUrl: 'https://students.example',
    log: () => {},
  });
  core.start();
  await settle();
  fake.answer('getSession', { session: null });
  await settle();
  fake.answer('signInAnonymously', { session: {} });
  await settle();
  fake.answer('sessions', [classSession('s1')]);
  await settle();
  const rows = Array.from({ length: 500 }, (_, i) =>
    question(`q${i}`, { votes_count: i % 17, created_at: new Date(Date.UTC(2025, 2, 3, 9, 0, i)).toISOString() }),
  );
  fake.answer('questions', rows);
  await settle();
  const channel = fake.lastChannel('session:s1');
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const id = `q${i % 500}`;
    const t0 = performance.now();
    channel.broadcast('question_upserted', { id, votes_count: i });
    const snap = core.getView().snapshot;
    times.push(performance.now() - t0);
    if (snap.questions.length !== 500) throw new Error('merge lost questions');
  }
  core.dispose();
  const sorted = [...times].sort((a, b) => a - b);
  return { median: median(times), p95: sorted[Math.floor(sorted.length * 0.95)] };
}

/** Median time to build the PDF report of 500 questions. */
export async function reportBench(rounds = 15): Promise<{ median: number; bytes: number }> {
  const session: ClassSession = { ...classSession('s1'), status: 'closed', title: 'Benchmark class' };
  const questions = Array.from(
    { length: 500 },
    (_, i) =>
      question(`q${i}`, {
        body: `Question number ${i + 1}: why does the experiment behave this way when we change the ${'variable '.repeat(1 + (i % 6))}?`,
        votes_count: (i * 7) % 23,
        status: i % 5 === 0 ? 'answered' : i % 31 === 0 ? 'hidden' : 'active',
        created_at: new Date(Date.UTC(2025, 2, 3, 9, 0, i)).toISOString(),
      }) as Question,
  );
  await buildReportPdf(session, questions); // warm-up: loads jsPDF
  const times: number[] = [];
  let bytes = 0;
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    bytes = (await buildReportPdf(session, questions)).length;
    times.push(performance.now() - t0);
  }
  return { median: median(times), bytes };
}

/**
 * The PDF report of 500 questions in a dozen scripts. The first build fetches
 * and reads the fonts; the median is of later builds in the same page.
 */
export async function mixedReportBench(
  rounds = 7,
): Promise<{ first: number; median: number; bytes: number; fontBytes: number }> {
  const { SCRIPT_SAMPLES } = await import('../../ui/lab/report/scriptSamples');
  const { fetchedFontBytes } = await import('../../ui/lab/report/fonts/loader');
  const session: ClassSession = { ...classSession('s1'), status: 'closed', title: 'Benchmark class' };
  // questions of 4 to 11 words drawn from the samples of one script each, so words recur as in a real class
  let seed = 7;
  const next = () => (seed = (seed * 48271) % 2147483647);
  const questions = Array.from({ length: 500 }, (_, i) => {
    const sample = SCRIPT_SAMPLES[i % SCRIPT_SAMPLES.length];
    const words = sample.body.split(' ');
    const body = Array.from({ length: 4 + (next() % 8) }, () => words[next() % words.length]).join(' ');
    return question(`q${i}`, {
      body,
      votes_count: (i * 7) % 23,
      status: i % 5 === 0 ? 'answered' : 'active',
      created_at: new Date(Date.UTC(2025, 2, 3, 9, 0, i)).toISOString(),
    }) as Question;
  });
  await import('jspdf');
  let t0 = performance.now();
  let bytes = (await buildReportPdf(session, questions)).length;
  const first = performance.now() - t0;
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    t0 = performance.now();
    bytes = (await buildReportPdf(session, questions)).length;
    times.push(performance.now() - t0);
  }
  return { first, median: median(times), bytes, fontBytes: await fetchedFontBytes() };
}

/** A class of 2,000 questions (a quarter with replies, some awkward cells) and 20 polls, as the export reads it. */
export function exportClass(): ClassExport {
  const questions = Array.from({ length: 2000 }, (_, i) => ({
    ...question(`q${i}`, {
      body: i % 7 === 0 ? `=SUM(A${i}), "quoted", and a line\nbreak ${i}` : `Question ${i} about waves and light?`,
      votes_count: i % 23,
      status: i % 3 === 0 ? ('answered' as const) : ('active' as const),
      created_at: new Date(Date.UTC(2025, 2, 3, 9, 0, i)).toISOString(),
    }),
    answered_at: i % 3 === 0 ? new Date(Date.UTC(2025, 2, 3, 10, 0, i)).toISOString() : null,
    reply: i % 4 === 0 ? `See chapter ${i % 12}, https://example.org/notes/${i}` : null,
    reactions: { like: i % 5, think: i % 3 },
  }));
  const polls = Array.from({ length: 20 }, (_, i) => ({
    id: `p${i}`,
    question: `Poll ${i}?`,
    options: ['A', 'B', 'C', 'D'],
    counts: [i, 2 * i, 3, 1],
    total: 3 * i + 4,
  }));
  return { session: classSession('s1'), questions, polls };
}

/** Median time to turn that class into the spreadsheet's bytes. */
export function exportBench(rounds = 25): { median: number; bytes: number } {
  const data = exportClass();
  const times: number[] = [];
  let bytes = 0;
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    bytes = spreadsheetBytes(data, false).length;
    times.push(performance.now() - t0);
  }
  return { median: median(times), bytes };
}
