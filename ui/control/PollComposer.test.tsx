import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { languageStore } from '@quillora/model/i18n/active';
import { PollComposer } from './PollComposer';
import { fakeLab, poll, withState } from './testing/fakeLab';

afterEach(cleanup);

const questionField = () => screen.getByLabelText('Question');
const answer = (n: number) => screen.getByRole('textbox', { name: `Answer ${n}` });
const launchButton = () => screen.getByRole('button', { name: /Launch/ });

describe('PollComposer form', () => {
  it('sends only the answers that count, trimmed and in field order', async () => {
    const user = userEvent.setup();
    const onLaunched = vi.fn();
    const lab = fakeLab();
    render(<PollComposer lab={lab} onLaunched={onLaunched} />);
    await user.type(questionField(), '  Which one?  ');
    await user.type(answer(1), ' Red ');
    await user.type(answer(3), 'Blue');
    await user.click(launchButton());
    expect(lab.createPoll).toHaveBeenCalledWith('Which one?', ['Red', 'Blue']);
    expect(onLaunched).toHaveBeenCalledTimes(1);
    expect(questionField()).toHaveValue('');
    for (const n of [1, 2, 3, 4]) expect(answer(n)).toHaveValue('');
  });

  it.each([
    { name: 'question of spaces', question: '   ', answers: ['Yes', 'No'] },
    { name: 'one answer', question: 'Ok?', answers: ['Yes', ''] },
    { name: 'answers of spaces', question: 'Ok?', answers: ['  ', ' '] },
  ])('keeps "Launch poll" disabled with a $name', async ({ question, answers }) => {
    const user = userEvent.setup();
    const lab = fakeLab();
    render(<PollComposer lab={lab} />);
    await user.type(questionField(), question);
    for (const [i, text] of answers.entries()) if (text) await user.type(answer(i + 1), text);
    expect(launchButton()).toBeDisabled();
    await user.type(questionField(), '{Enter}');
    expect(lab.createPoll).not.toHaveBeenCalled();
  });

  it('launches with Enter in an answer field and keeps the texts when the launch fails', async () => {
    const user = userEvent.setup();
    const onLaunched = vi.fn();
    const lab = fakeLab({ createPoll: vi.fn(async () => false) });
    render(<PollComposer lab={lab} onLaunched={onLaunched} />);
    await user.type(questionField(), 'Ready?');
    await user.click(screen.getByRole('button', { name: 'Yes / No' }));
    await user.type(answer(2), '{Enter}');
    expect(lab.createPoll).toHaveBeenCalledWith('Ready?', ['Yes', 'No']);
    expect(onLaunched).not.toHaveBeenCalled();
    expect(questionField()).toHaveValue('Ready?');
    expect(answer(1)).toHaveValue('Yes');
  });

  it('presets replace all four answers and leave the question alone', async () => {
    const user = userEvent.setup();
    render(<PollComposer lab={fakeLab()} />);
    await user.type(questionField(), 'Pick');
    await user.click(screen.getByRole('button', { name: /^A B C D$/ }));
    expect([1, 2, 3, 4].map((n) => (answer(n) as HTMLInputElement).value)).toEqual(['A', 'B', 'C', 'D']);
    await user.click(screen.getByRole('button', { name: 'Yes / No' }));
    expect([1, 2, 3, 4].map((n) => (answer(n) as HTMLInputElement).value)).toEqual(['Yes', 'No', '', '']);
    expect(questionField()).toHaveValue('Pick');
    // the label keeps both spaces between the letters
    expect(screen.getByRole('button', { name: /^A B C D$/ }).textContent).toBe('A  B  C  D');
  });

  it('limits the question to 200 characters and each answer to 120', async () => {
    const user = userEvent.setup();
    render(<PollComposer lab={fakeLab()} />);
    await user.click(questionField());
    await user.paste('q'.repeat(250));
    await user.click(answer(4));
    await user.paste('a'.repeat(130));
    expect((questionField() as HTMLInputElement).value).toHaveLength(200);
    expect((answer(4) as HTMLInputElement).value).toHaveLength(120);
  });

  it('names and marks the answer fields, the last two optional', () => {
    render(<PollComposer lab={fakeLab()} />);
    expect([1, 2, 3, 4].map((n) => answer(n).getAttribute('placeholder'))).toEqual([
      'Answer 1',
      'Answer 2',
      'Answer 3 (optional)',
      'Answer 4 (optional)',
    ]);
    expect(questionField()).toHaveAttribute('placeholder', 'e.g. Is this clear so far?');
  });

  it('shows "Launching…" and refuses a launch while the poll state is busy', async () => {
    const user = userEvent.setup();
    const lab = fakeLab();
    const { rerender } = render(<PollComposer lab={lab} />);
    await user.type(questionField(), 'Ready?');
    await user.click(screen.getByRole('button', { name: 'Yes / No' }));
    rerender(<PollComposer lab={withState(lab, { snapshot: { poll: { poll: null, busy: true, error: null } } })} />);
    expect(launchButton()).toHaveTextContent('Launching…');
    expect(launchButton()).toBeDisabled();
    await user.type(answer(1), '{Enter}');
    expect(lab.createPoll).not.toHaveBeenCalled();
  });

  it('shows the poll error under the composer', () => {
    render(
      <PollComposer
        lab={fakeLab({ snapshot: { poll: { poll: null, busy: false, error: 'Two answers are the same.' } } })}
      />,
    );
    expect(screen.getByRole('alert')).toHaveTextContent('Two answers are the same.');
  });
});

describe('PollComposer results', () => {
  const bars = () => Array.from(document.querySelectorAll('.aq-pc-bar'));
  const fills = () => bars().map((bar) => (bar.querySelector('.aq-pc-fill') as HTMLElement).style.width);

  it('shows 33% on each bar for votes 1, 1, 1 of a live poll, with its close button', async () => {
    const user = userEvent.setup();
    const live = poll({ options: ['A', 'B', 'C'], counts: [1, 1, 1], total: 3 });
    const lab = fakeLab({ snapshot: { poll: { poll: live, busy: false, error: null } } });
    render(<PollComposer lab={lab} />);
    expect(screen.getByText('Live poll')).toHaveClass('aq-pc-tag', 'is-live');
    expect(screen.getByText('3 votes')).toBeInTheDocument();
    expect(bars().map((bar) => bar.textContent)).toEqual(['A1 · 33%', 'B1 · 33%', 'C1 · 33%']);
    expect(fills()).toEqual(['33%', '33%', '33%']);
    expect(
      screen.getByText('The poll is on the projected panel. Students see the bars after they vote.'),
    ).toBeInTheDocument();
    expect(screen.queryByLabelText('Question')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Close poll' }));
    expect(lab.closePoll).toHaveBeenCalledTimes(1);
  });

  it.each([
    { total: 0, counts: [0, 0], head: '0 votes', texts: ['Yes0 · 0%', 'No0 · 0%'] },
    { total: 1, counts: [1, 0], head: '1 vote', texts: ['Yes1 · 100%', 'No0 · 0%'] },
    { total: 8, counts: [1, 7], head: '8 votes', texts: ['Yes1 · 13%', 'No7 · 88%'] },
    { total: 2, counts: [2], head: '2 votes', texts: ['Yes2 · 100%', 'No0 · 0%'] },
  ])('counts $head with bars $texts', ({ total, counts, head, texts }) => {
    const closed = poll({ status: 'closed', counts, total });
    render(<PollComposer lab={fakeLab({ snapshot: { poll: { poll: closed, busy: false, error: null } } })} />);
    expect(screen.getByText('Last poll')).not.toHaveClass('is-live');
    expect(screen.getByText(head)).toBeInTheDocument();
    expect(bars().map((bar) => bar.textContent)).toEqual(texts);
    // a closed poll leaves the composer usable
    expect(screen.getByLabelText('Question')).toBeInTheDocument();
  });

  it('reads "Closing…" and disables the close button while busy', () => {
    const live = poll();
    render(<PollComposer lab={fakeLab({ snapshot: { poll: { poll: live, busy: true, error: null } } })} />);
    const section = screen.getByRole('region', { name: 'Quick poll' });
    expect(within(section).getByRole('button', { name: 'Closing…' })).toBeDisabled();
  });
});

describe('PollComposer kinds', () => {
  const kind = (name: string) => screen.getByRole('radio', { name });

  it('opens a rating poll with its scale and end labels, and no answers', async () => {
    const user = userEvent.setup();
    const lab = fakeLab();
    render(<PollComposer lab={lab} />);
    await user.click(kind('Rating'));
    expect(screen.queryByRole('textbox', { name: 'Answer 1' })).toBeNull();
    await user.type(questionField(), 'How clear was it?');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Scale' }), '10');
    await user.type(screen.getByRole('textbox', { name: 'Label at 1 (optional)' }), ' Lost ');
    await user.type(screen.getByRole('textbox', { name: 'Label at 10 (optional)' }), 'Crystal');
    await user.click(launchButton());
    expect(lab.createPoll).toHaveBeenCalledWith('How clear was it?', [], {
      kind: 'rating',
      ratingMax: 10,
      lowLabel: 'Lost',
      highLabel: 'Crystal',
    });
  });

  it('marks quiz answers by their place among the answers sent, and needs one mark for single choice', async () => {
    const user = userEvent.setup();
    const lab = fakeLab();
    render(<PollComposer lab={lab} />);
    await user.type(questionField(), '2 + 2?');
    await user.type(answer(1), '3');
    await user.type(answer(3), '4');
    await user.click(screen.getByRole('checkbox', { name: 'Quiz question' }));
    expect(launchButton()).toBeDisabled();
    await user.click(screen.getByRole('radio', { name: 'Answer 3 is correct' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Time limit' }), '60');
    await user.click(launchButton());
    expect(lab.createPoll).toHaveBeenCalledWith('2 + 2?', ['3', '4'], {
      kind: 'single',
      quiz: true,
      correct: [1],
      timeLimit: 60,
    });
  });

  it('adds answer fields up to ten for multiple choice', async () => {
    const user = userEvent.setup();
    const lab = fakeLab();
    render(<PollComposer lab={lab} />);
    await user.click(kind('Multiple choice'));
    for (let i = 0; i < 6; i++) await user.click(screen.getByRole('button', { name: 'Add an answer' }));
    expect(answer(10)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Add an answer' })).toBeNull();
    await user.type(questionField(), 'Which?');
    await user.type(answer(1), 'a');
    await user.type(answer(10), 'j');
    await user.click(launchButton());
    expect(lab.createPoll).toHaveBeenCalledWith('Which?', ['a', 'j'], { kind: 'multiple' });
  });

  it('shows only the count of a live quiz with its correct answer, and reveals it', async () => {
    const user = userEvent.setup();
    const live = poll({ options: ['3', '4'], counts: [], total: 5, quiz: true, revealed: false, correct: [1] });
    const lab = fakeLab({ snapshot: { poll: { poll: live, busy: false, error: null } } });
    render(<PollComposer lab={lab} />);
    expect(screen.getByText('5 votes')).toBeInTheDocument();
    expect(document.querySelector('.aq-pc-fill')).toBeNull();
    expect(document.querySelector('.aq-pc-bar.is-correct')?.textContent).toBe('4Correct');
    await user.click(screen.getByRole('button', { name: 'Reveal answer' }));
    expect(lab.revealPoll).toHaveBeenCalledTimes(1);
  });

  it('draws the open-text cloud with a ranked list, removes an entry and lets a held answer in', async () => {
    const user = userEvent.setup();
    const live = poll({
      kind: 'text',
      options: [],
      counts: [],
      total: 4,
      answers: [
        { text: 'The sun', count: 2, lang: 'en' },
        { text: 'water', count: 1, lang: 'en' },
      ],
    });
    const lab = fakeLab({
      snapshot: { poll: { poll: live, busy: false, error: null } },
      loadPollAnswers: vi.fn(async () => [{ text: 'rude words', count: 1, held: true, shown: false }]),
    });
    render(<PollComposer lab={lab} />);
    const list = screen.getByRole('list', { name: 'Answers, most given first' });
    expect(
      within(list)
        .getAllByRole('listitem')
        .map((li) => li.firstChild?.textContent),
    ).toEqual(['sun', 'water']);
    expect(screen.getByText('4 answers')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Remove "sun" from the cloud' }));
    expect(lab.setCloudAnswer).toHaveBeenCalledWith('sun', false);
    await user.click(await screen.findByRole('button', { name: 'Show in the cloud' }));
    expect(lab.setCloudAnswer).toHaveBeenCalledWith('rude words', true);
  });
});

describe("PollComposer in the teacher's language", () => {
  afterEach(async () => {
    await languageStore()!.setLocale('en');
  });

  it('fills the Yes / No preset in German, so the class reads the answers in that language', async () => {
    const user = userEvent.setup();
    await languageStore()!.setLocale('de');
    const lab = fakeLab();
    render(<PollComposer lab={lab} />);
    await user.type(screen.getByLabelText('Frage'), 'Alles klar?');
    await user.click(screen.getByRole('button', { name: 'Ja / Nein' }));
    expect(screen.getByRole('textbox', { name: 'Antwort 1' })).toHaveValue('Ja');
    expect(screen.getByRole('textbox', { name: 'Antwort 2' })).toHaveValue('Nein');
    await user.click(screen.getByRole('button', { name: 'Umfrage starten' }));
    expect(lab.createPoll).toHaveBeenCalledWith('Alles klar?', ['Ja', 'Nein']);
  });
});
