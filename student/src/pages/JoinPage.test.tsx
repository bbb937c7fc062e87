import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { JoinPage } from './JoinPage';

describe('JoinPage', () => {
  it.each([
    ['abc-def', 'ABCDEF'],
    ['k7m 2pq', 'K7M2PQ'],
    ['ABCDEF', 'ABCDEF'],
  ])('joins with %j as %j', async (typed, code) => {
    const onJoin = vi.fn();
    render(<JoinPage onJoin={onJoin} />);
    await userEvent.type(screen.getByLabelText('Class code'), typed);
    await userEvent.click(screen.getByRole('button', { name: 'Join' }));
    expect(onJoin).toHaveBeenCalledExactlyOnceWith(code);
  });

  it.each(['', 'abc', 'abcdefg', 'abc$ef'])('refuses %j with a hint', async (typed) => {
    const onJoin = vi.fn();
    render(<JoinPage onJoin={onJoin} />);
    if (typed) await userEvent.type(screen.getByLabelText('Class code'), typed);
    await userEvent.click(screen.getByRole('button', { name: 'Join' }));
    expect(onJoin).not.toHaveBeenCalled();
    expect(screen.getByRole('alert')).toHaveTextContent('Enter the 6-character class code, like ABC-DEF.');
    expect(screen.getByLabelText('Class code')).toHaveAttribute('aria-invalid', 'true');
  });

  it('shows a failed join with the code filled in', () => {
    render(<JoinPage initialCode="ABCDEF" error="Class not found." onJoin={() => {}} />);
    expect(screen.getByRole('alert')).toHaveTextContent('Class not found.');
    expect(screen.getByLabelText('Class code')).toHaveValue('ABC-DEF');
  });
});
