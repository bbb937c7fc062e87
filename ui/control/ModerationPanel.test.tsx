import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ModerationPanel } from './ModerationPanel';
import { fakeLab, question } from './testing/fakeLab';

afterEach(cleanup);

const waiting = [
  question({ id: 'p1', body: 'First waiting', status: 'pending' }),
  question({ id: 'p2', body: 'Second waiting', status: 'pending' }),
];

describe('ModerationPanel', () => {
  it('lists the questions waiting for review with Show, Hide and Pause this student', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ moderation: { pending: waiting } });
    render(<ModerationPanel lab={lab} />);
    const review = screen.getByRole('region', { name: 'To review 2' });
    expect(
      within(review)
        .getAllByRole('listitem')
        .map((li) => li.querySelector('p')!.textContent),
    ).toEqual(['First waiting', 'Second waiting']);
    await user.click(screen.getByRole('button', { name: 'Show: First waiting' }));
    await user.click(screen.getByRole('button', { name: 'Hide: Second waiting' }));
    await user.click(screen.getByRole('button', { name: 'Pause this student: Second waiting' }));
    expect(vi.mocked(lab.dispatch).mock.calls.map(([c]) => c)).toEqual([
      { type: 'show', id: 'p1' },
      { type: 'set-status', id: 'p2', status: 'hidden' },
      { type: 'pause-student', id: 'p2' },
    ]);
  });

  it('switches review and the word filter, and says when nothing waits', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ moderation: { review: false, wordFilter: true } });
    render(<ModerationPanel lab={lab} />);
    expect(screen.getByText(/Nothing waiting/)).toBeInTheDocument();
    const review = screen.getByRole('switch', { name: 'Review questions before they show' });
    expect(review).toHaveAttribute('aria-checked', 'false');
    await user.click(review);
    expect(lab.setReview).toHaveBeenCalledWith(true);
    await user.click(screen.getByRole('switch', { name: 'Word filter' }));
    expect(lab.setWordFilter).toHaveBeenCalledWith(false);
  });

  it("adds and removes the teacher's own words and shows a refusal by the field", async () => {
    const user = userEvent.setup();
    const addFilterWord = vi.fn(async (word: string) => (word === 'x'.repeat(61) ? 'This word is too long.' : null));
    const lab = fakeLab({ moderation: { words: ['spoiler'] }, addFilterWord });
    render(<ModerationPanel lab={lab} />);
    const field = screen.getByLabelText('Your own words');
    await user.type(field, 'x'.repeat(61));
    await user.click(screen.getByRole('button', { name: 'Add word' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('This word is too long.');
    expect(field).toHaveValue('x'.repeat(61));
    await user.clear(field);
    await user.type(field, 'homework{Enter}');
    expect(addFilterWord).toHaveBeenLastCalledWith('homework');
    expect(field).toHaveValue('');
    await user.click(screen.getByRole('button', { name: 'Remove: spoiler' }));
    expect(lab.removeFilterWord).toHaveBeenCalledWith('spoiler');
  });

  it('lists paused students by the question paused from, with Resume', async () => {
    const user = userEvent.setup();
    const paused = [
      {
        id: 'pause-1',
        session_id: 'session-1',
        paused_at: '2025-03-03T09:30:00.000Z',
        question: { id: 'q9', body: 'rude words' },
        questions: 2,
      },
    ];
    const lab = fakeLab({ moderation: { paused } });
    render(<ModerationPanel lab={lab} />);
    await user.click(screen.getByRole('button', { name: 'Resume: The student who asked “rude words”' }));
    expect(lab.resumeStudent).toHaveBeenCalledWith('pause-1');
  });
});
