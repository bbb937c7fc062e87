import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { LiveItem, AnsweredItem } from './QuestionItem';
import type { PresenterQuestion } from '@quillora/model/types';

afterEach(cleanup);

const replied: PresenterQuestion = {
  id: 'q1',
  text: 'When is the test?',
  createdAt: Date.UTC(2026, 11, 14, 9),
  votes: 2,
  status: 'answered',
  reply: 'On Friday, see https://example.org/plan',
};

describe('a reply on the projected card', () => {
  it.each([
    ['an open question', LiveItem, { ...replied, status: 'open' as const }],
    ['an answered question', AnsweredItem, replied],
  ])('on %s: a mark described by the reply, its text shown only when the teacher opens it', async (_n, Item, q) => {
    const user = userEvent.setup();
    render(<Item question={q} reactions={undefined} fresh={false} send={() => {}} />);
    const mark = screen.getByRole('button', { name: 'Reply' });
    expect(mark).toHaveAccessibleDescription(replied.reply!);
    expect(mark).toHaveAttribute('aria-expanded', 'false');
    expect(screen.queryByText(replied.reply!)).not.toBeVisible();
    await user.click(mark);
    expect(mark).toHaveAttribute('aria-expanded', 'true');
    const shown = document.querySelector('.aq-msg-reply')!;
    expect(shown).toBeVisible();
    expect(shown).toHaveTextContent(replied.reply!);
    await user.click(mark);
    expect(document.querySelector('.aq-msg-reply')).not.toBeVisible();
  });

  it('shows no mark for a question without a reply', () => {
    render(
      <LiveItem
        question={{ ...replied, status: 'open', reply: null }}
        reactions={undefined}
        fresh={false}
        send={() => {}}
      />,
    );
    expect(screen.queryByRole('button', { name: 'Reply' })).toBeNull();
  });
});
