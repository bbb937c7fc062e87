import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ERROR_TEXTS } from '@quillora/model/errorText';
import { RepliesPanel } from './RepliesPanel';
import { fakeLab, question } from './testing/fakeLab';

afterEach(cleanup);

describe('RepliesPanel', () => {
  it('writes a reply that marks answered by default, or keeps the question open when unticked', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({
      snapshot: {
        questions: [
          question({ id: 'q1', body: 'When is the test?', created_at: '2026-12-14T09:00:00.000Z' }),
          question({ id: 'q2', body: 'Any reading?', created_at: '2026-12-14T09:05:00.000Z' }),
          question({ id: 'h1', body: 'Hidden one', status: 'hidden' }),
        ],
      },
    });
    render(<RepliesPanel lab={lab} />);
    const list = screen.getByRole('list');
    // newest first; hidden questions are not for replies here
    expect(
      within(list)
        .getAllByRole('listitem')
        .map((li) => li.querySelector('p')!.textContent),
    ).toEqual(['Any reading?', 'When is the test?']);

    await user.click(screen.getByRole('button', { name: 'Reply: When is the test?' }));
    await user.type(screen.getByRole('textbox', { name: 'Reply to: When is the test?' }), 'On Friday.');
    await user.click(screen.getByRole('button', { name: 'Save reply' }));
    await user.click(screen.getByRole('button', { name: 'Reply: Any reading?' }));
    await user.type(screen.getByRole('textbox', { name: 'Reply to: Any reading?' }), 'Chapter 3.');
    await user.click(screen.getByRole('checkbox', { name: 'Mark answered' }));
    await user.click(screen.getByRole('button', { name: 'Save reply' }));
    expect(vi.mocked(lab.setReply).mock.calls).toEqual([
      ['q1', 'On Friday.', true],
      ['q2', 'Chapter 3.', false],
    ]);
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('edits and deletes a reply, and keeps the editor open with the error when refused', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({
      snapshot: { questions: [question({ id: 'q1', body: 'Why?', status: 'answered', reply: 'Because.' })] },
      setReply: vi.fn(async () => ERROR_TEXTS.REPLY_INVALID),
    });
    render(<RepliesPanel lab={lab} />);
    expect(screen.getByText('Because.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Edit reply: Why?' }));
    const box = screen.getByRole('textbox', { name: 'Reply to: Why?' });
    expect(box).toHaveValue('Because.');
    // an answered question has nothing to mark
    expect(screen.queryByRole('checkbox')).toBeNull();
    await user.type(box, ' More.');
    await user.click(screen.getByRole('button', { name: 'Save reply' }));
    expect(screen.getByRole('alert')).toHaveTextContent(ERROR_TEXTS.REPLY_INVALID);
    expect(screen.getByRole('textbox')).toHaveValue('Because. More.');
    await user.click(screen.getByRole('button', { name: 'Delete reply' }));
    expect(lab.deleteReply).toHaveBeenCalledWith('q1');
  });

  it('refuses a reply over 1,000 characters without sending it', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ snapshot: { questions: [question({ id: 'q1', body: 'Long?' })] } });
    render(<RepliesPanel lab={lab} />);
    await user.click(screen.getByRole('button', { name: 'Reply: Long?' }));
    const box = screen.getByRole('textbox');
    await user.click(box);
    await user.paste('é'.repeat(1001));
    expect(screen.getByText('1001 / 1000')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Save reply' }));
    expect(screen.getByRole('alert')).toHaveTextContent(ERROR_TEXTS.REPLY_TOO_LONG);
    expect(lab.setReply).not.toHaveBeenCalled();
  });
});
