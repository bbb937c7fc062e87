import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { PastClass } from '@quillora/model/types';
import { classSession, deferred, fakeLab, question } from '../testing/fakeLab';
import { REPORT_EMAIL_KEY } from '../../kit/storage';
import { languageStore } from '@quillora/model/i18n/active';

const report = vi.hoisted(() => ({
  saveReport: vi.fn<(...args: unknown[]) => Promise<string | null>>(),
  sendReportEmail: vi.fn<(...args: unknown[]) => Promise<void>>(),
}));
vi.mock('../../lab/report', () => ({
  saveReport: report.saveReport,
  sendReportEmail: report.sendReportEmail,
  // the stored text, read the same tolerant way the real module does
  readStoredRecipients: () => window.localStorage.getItem('quillora-prototypes.report-email') ?? '',
}));

const { ReportButton, fileNameOf } = await import('./ReportButton');
const { EmailReportForm } = await import('./EmailReportForm');
const { EndedScreen } = await import('./EndedScreen');
const { PastClassesScreen } = await import('./PastClassesScreen');

const ended = classSession({ status: 'closed', closed_at: '2025-03-03T10:00:00.000Z' });

beforeEach(() => {
  report.saveReport.mockReset();
  report.sendReportEmail.mockReset();
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('ReportButton', () => {
  it.each([
    {
      saved: 'C:\\Users\\t\\Downloads\\Quillora report 2025-03-03 09.05 ABC-DEF.pdf',
      note: 'Saved in Downloads: Quillora report 2025-03-03 09.05 ABC-DEF.pdf',
    },
    { saved: '/home/t/Downloads/Quillora report.pdf', note: 'Saved in Downloads: Quillora report.pdf' },
    { saved: null, note: 'Saved in your Downloads folder.' },
  ])('saves the freshly loaded questions and notes $note', async ({ saved, note }) => {
    const user = userEvent.setup();
    const rows = [question(), question({ status: 'hidden' })];
    const lab = fakeLab({ loadQuestions: vi.fn(async () => rows) });
    const save = deferred<string | null>();
    report.saveReport.mockReturnValue(save.promise);
    render(<ReportButton lab={lab} session={ended} big />);
    const button = screen.getByRole('button', { name: 'Download PDF report' });
    expect(button).toHaveClass('aq-ac-btn', 'is-primary');
    await user.click(button);
    expect(button).toHaveTextContent('Preparing…');
    expect(button).toBeDisabled();
    expect(lab.loadQuestions).toHaveBeenCalledWith(ended.id);
    expect(report.saveReport).toHaveBeenCalledWith(ended, rows, undefined, []);
    await act(async () => save.resolve(saved));
    expect(button).toHaveTextContent('Saved ✓');
    expect(button).toBeEnabled();
    expect(screen.getByText(note)).toHaveClass('aq-ac-note');
  });

  it.each([
    { name: 'the questions cannot be loaded', loadFails: true },
    { name: 'the PDF cannot be saved', loadFails: false },
  ])('offers "Try again" when $name, and a click retries', async ({ loadFails }) => {
    const user = userEvent.setup();
    const lab = fakeLab({
      loadQuestions: loadFails ? vi.fn(async () => Promise.reject(new Error('No connection.'))) : vi.fn(async () => []),
    });
    report.saveReport.mockRejectedValueOnce(new Error('disk full')).mockResolvedValue(null);
    render(<ReportButton lab={lab} session={ended} big />);
    await user.click(screen.getByRole('button'));
    expect(screen.getByRole('button')).toHaveTextContent('Try again');
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Could not create the report. Check the connection and try again.',
    );
    expect(screen.getByRole('alert')).toHaveClass('aq-ac-note', 'is-error');
    expect(console.error).toHaveBeenCalledWith('[report]', expect.any(Error));
    await user.click(screen.getByRole('button'));
    expect(lab.loadQuestions).toHaveBeenCalledTimes(2);
  });

  it('the small button reads "PDF" and shows no note', async () => {
    const user = userEvent.setup();
    report.saveReport.mockResolvedValue('C:\\x\\y.pdf');
    render(<ReportButton lab={fakeLab()} session={ended} />);
    const button = screen.getByRole('button', { name: 'PDF' });
    expect(button).toHaveClass('aq-ac-small');
    await user.click(button);
    expect(button).toHaveTextContent('Saved ✓');
    expect(screen.queryByText(/Saved in/)).toBeNull();
  });

  it.each([
    ['C:\\a\\b.pdf', 'b.pdf'],
    ['/a/b/c.pdf', 'c.pdf'],
    ['C:\\a/mixed\\d.pdf', 'd.pdf'],
    ['plain.pdf', 'plain.pdf'],
  ])('fileNameOf(%s) is %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});

describe('EmailReportForm', () => {
  const field = () => screen.getByRole('textbox', { name: 'Email address' });
  const send = () => screen.getByRole('button', { name: /Send/ });

  it('starts with the stored recipients', () => {
    window.localStorage.setItem(REPORT_EMAIL_KEY, 'head@school.org');
    render(<EmailReportForm session={ended} />);
    expect(field()).toHaveValue('head@school.org');
    expect(field()).toHaveAttribute('maxLength', '320');
    expect(field()).toHaveAttribute('spellcheck', 'false');
  });

  it('keeps "Send" disabled for spaces and ignores Enter there', async () => {
    const user = userEvent.setup();
    render(<EmailReportForm session={ended} />);
    await user.type(field(), '   {Enter}');
    expect(send()).toBeDisabled();
    expect(report.sendReportEmail).not.toHaveBeenCalled();
  });

  it('sends the trimmed text, remembers it and says so', async () => {
    const user = userEvent.setup();
    const sending = deferred<void>();
    report.sendReportEmail.mockReturnValue(sending.promise);
    render(<EmailReportForm session={ended} />);
    expect(screen.getByText('To send to more people, separate the addresses with a comma.')).toBeInTheDocument();
    await user.type(field(), '  a@school.org, b@school.org {Enter}');
    expect(report.sendReportEmail).toHaveBeenCalledWith(ended, 'a@school.org, b@school.org');
    expect(send()).toHaveTextContent('Sending…');
    expect(send()).toBeDisabled();
    await act(async () => sending.resolve());
    expect(screen.getByText('Report sent to a@school.org, b@school.org.')).toHaveClass('aq-ac-note');
    expect(window.localStorage.getItem(REPORT_EMAIL_KEY)).toBe('a@school.org, b@school.org');
    // the next form starts with what was sent
    cleanup();
    render(<EmailReportForm session={ended} compact />);
    expect(field()).toHaveValue('a@school.org, b@school.org');
  });

  it.each([
    {
      failure: new Error('You can send to up to 3 addresses at a time.'),
      shown: 'You can send to up to 3 addresses at a time.',
    },
    { failure: new Error(''), shown: 'Could not send the email. Try again.' },
    { failure: undefined, shown: 'Could not send the email. Try again.' },
  ])('shows "$shown" on failure, keeps the text, and editing clears it', async ({ failure, shown }) => {
    const user = userEvent.setup();
    report.sendReportEmail.mockRejectedValue(failure);
    render(<EmailReportForm session={ended} />);
    await user.type(field(), 'x@y.z');
    await user.click(send());
    expect(screen.getByRole('alert')).toHaveTextContent(shown);
    expect(screen.getByRole('alert')).toHaveClass('aq-ac-note', 'is-error');
    expect(field()).toHaveValue('x@y.z');
    expect(window.localStorage.getItem(REPORT_EMAIL_KEY)).toBeNull();
    await user.type(field(), 'a');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows no hint when compact and idle', () => {
    render(<EmailReportForm session={ended} compact />);
    expect(document.querySelector('.aq-email')).toHaveClass('is-compact');
    expect(document.querySelector('.aq-ac-note')).toBeNull();
  });
});

describe('EndedScreen', () => {
  it.each([
    {
      rows: [question(), question({ status: 'hidden' })],
      line: '1 question saved. Code ABC-DEF no longer works for students.',
    },
    {
      rows: [question(), question({ status: 'answered' })],
      line: '2 questions saved. Code ABC-DEF no longer works for students.',
    },
    { rows: [], line: '0 questions saved. Code ABC-DEF no longer works for students.' },
  ])('counts the questions that are not hidden: $line', async ({ rows, line }) => {
    const lab = fakeLab({ loadQuestions: vi.fn(async () => rows) });
    render(<EndedScreen lab={lab} session={ended} tip="t" onNewClass={() => {}} onPastClasses={() => {}} />);
    expect(await screen.findByText(line)).toHaveClass('aq-pstart-sub');
    expect(lab.loadQuestions).toHaveBeenCalledWith(ended.id);
  });

  it('says "The questions are saved." when the count cannot be loaded, and the rest works', async () => {
    const user = userEvent.setup();
    const onNewClass = vi.fn();
    const onPastClasses = vi.fn();
    const lab = fakeLab({ loadQuestions: vi.fn(async () => Promise.reject(new Error('x'))) });
    render(
      <EndedScreen
        lab={lab}
        session={classSession({ code: 'ABCDEFG' })}
        tip="t"
        onNewClass={onNewClass}
        onPastClasses={onPastClasses}
      />,
    );
    await act(async () => {});
    expect(screen.getByText('The questions are saved. Code ABCDEFG no longer works for students.')).toBeInTheDocument();
    expect(screen.getByText('Or send it by email')).toHaveClass('aq-ac-label');
    await user.click(screen.getByRole('button', { name: 'Start a new class' }));
    await user.click(screen.getByRole('button', { name: 'Past classes' }));
    expect(onNewClass).toHaveBeenCalledTimes(1);
    expect(onPastClasses).toHaveBeenCalledTimes(1);
  });
});

describe('PastClassesScreen', () => {
  const row = (over: Partial<PastClass> & { id: string; closed_at?: string | null }): PastClass => ({
    session: classSession({
      id: over.id,
      status: 'closed',
      created_at: '2025-03-03T09:05:00.000Z',
      closed_at: over.closed_at === undefined ? '2025-03-03T10:15:00.000Z' : over.closed_at,
    }),
    questions: over.questions ?? 0,
    answered: over.answered ?? 0,
    votes: over.votes ?? 0,
  });

  it('lists the classes with times, code and numbers, singular exactly for 1', async () => {
    const rows = [
      row({ id: 'a', questions: 1, answered: 0, votes: 1 }),
      row({ id: 'b', questions: 3, answered: 2, votes: 0, closed_at: null }),
    ];
    render(<PastClassesScreen lab={fakeLab({ loadPastClasses: vi.fn(async () => rows) })} tip="t" onBack={() => {}} />);
    const items = await screen.findAllByRole('listitem');
    const time = (iso: string) =>
      new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(new Date(iso));
    const date = new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' }).format(
      new Date('2025-03-03T09:05:00.000Z'),
    );
    expect(items.map((item) => item.querySelector('.aq-past-when')!.textContent)).toEqual([
      `${date}${time('2025-03-03T09:05:00.000Z')}–${time('2025-03-03T10:15:00.000Z')} · ABC-DEF`,
      `${date}${time('2025-03-03T09:05:00.000Z')} · ABC-DEF`,
    ]);
    expect(items[0].querySelector('.aq-past-when b')!.textContent).toMatch(/^\d{1,2} Mar 2025$/);
    expect(items.map((item) => item.querySelector('.aq-past-nums')!.textContent)).toEqual([
      '1 question · 0 answered · 1 vote',
      '3 questions · 2 answered · 0 votes',
    ]);
  });

  it('in Russian counts by its plural forms, dates the row in Russian and offers the retention in days', async () => {
    await languageStore()!.setLocale('ru');
    try {
      const rows = [row({ id: 'a', questions: 21, answered: 3, votes: 5 })];
      render(
        <PastClassesScreen
          lab={fakeLab({ loadPastClasses: vi.fn(async () => rows), loadRetention: vi.fn(async () => 30) })}
          tip="t"
          onBack={() => {}}
        />,
      );
      const [item] = await screen.findAllByRole('listitem');
      expect(item.querySelector('.aq-past-nums')!.textContent).toBe('21 вопрос · отвечено: 3 · 5 голосов');
      expect(item.querySelector('.aq-past-when b')!.textContent).toBe(
        new Intl.DateTimeFormat('ru', { day: 'numeric', month: 'short', year: 'numeric' }).format(
          new Date('2025-03-03T09:05:00.000Z'),
        ),
      );
      expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Прошедшие занятия');
      const keep = await screen.findByRole('combobox', { name: 'Хранить прошедшие занятия' });
      await vi.waitFor(() => expect(keep).toHaveValue('30'));
      expect([...keep.querySelectorAll('option')].map((o) => o.textContent)).toEqual([
        '1 день',
        '7 дней',
        '30 дней',
        '90 дней',
        '365 дней',
      ]);
    } finally {
      await act(() => languageStore()!.setLocale('en'));
    }
  });

  it('opens one e-mail row at a time, and a second click closes it', async () => {
    const user = userEvent.setup();
    const rows = [row({ id: 'a' }), row({ id: 'b' })];
    render(<PastClassesScreen lab={fakeLab({ loadPastClasses: vi.fn(async () => rows) })} tip="t" onBack={() => {}} />);
    const [first, second] = await screen.findAllByRole('listitem');
    const toggle = (item: HTMLElement) => within(item).getByRole('button', { name: 'Email' });
    await user.click(toggle(first));
    expect(toggle(first)).toHaveAttribute('aria-expanded', 'true');
    expect(toggle(first)).toHaveClass('aq-ac-small', 'is-quiet', 'is-on');
    expect(within(first).getByRole('textbox', { name: 'Email address' })).toHaveFocus();
    await user.click(toggle(second));
    expect(first.querySelector('.aq-past-email')).toBeNull();
    expect(second.querySelector('.aq-past-email .aq-email.is-compact')).not.toBeNull();
    expect(toggle(first)).toHaveAttribute('aria-expanded', 'false');
    await user.click(toggle(second));
    expect(document.querySelector('.aq-past-email')).toBeNull();
  });

  it.each([
    { name: 'loading', load: () => new Promise<PastClass[]>(() => {}), text: 'Loading…', error: false },
    { name: 'empty', load: async () => [], text: 'No past classes yet.', error: false },
    {
      name: 'failed',
      load: async () => Promise.reject(new Error('x')),
      text: 'Could not load your classes. Check the connection.',
      error: true,
    },
  ])('shows the $name state and no list', async ({ load, text, error }) => {
    render(<PastClassesScreen lab={fakeLab({ loadPastClasses: vi.fn(load) })} tip="t" onBack={() => {}} />);
    const note = await screen.findByText(text);
    expect(note).toHaveClass('aq-ac-note');
    expect(note.classList.contains('is-error')).toBe(error);
    expect(screen.queryByRole('list')).toBeNull();
  });

  it('goes back with "← Back"', async () => {
    const user = userEvent.setup();
    const onBack = vi.fn();
    render(<PastClassesScreen lab={fakeLab()} tip="t" onBack={onBack} />);
    await user.click(screen.getByRole('button', { name: '← Back' }));
    expect(onBack).toHaveBeenCalledTimes(1);
  });
});
