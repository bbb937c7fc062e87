import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { RemoteState } from '@quillora/model/types';
import { RemotePanel } from './RemotePanel';
import { fakeLab } from './testing/fakeLab';

afterEach(cleanup);

const remote = (over: Partial<RemoteState>): RemoteState => ({
  url: null,
  creating: false,
  error: null,
  last: null,
  ...over,
});

describe('RemotePanel', () => {
  it.each([
    { state: {}, label: 'Show the remote QR code', disabled: false },
    { state: { creating: true }, label: 'Creating…', disabled: true },
    { state: { error: 'Something went wrong. Please try again.' }, label: 'Try again', disabled: false },
    { state: { creating: true, error: 'x' }, label: 'Creating…', disabled: true },
  ])('without a code the button reads "$label"', async ({ state, label, disabled }) => {
    const user = userEvent.setup();
    const lab = fakeLab({ snapshot: { remote: remote(state) } });
    render(<RemotePanel lab={lab} />);
    expect(screen.getByRole('region', { name: 'Use your phone as a remote' })).toHaveClass('aq-ip-remote');
    expect(document.querySelector('.aq-ip-remote-icon svg')).not.toBeNull();
    const button = screen.getByRole('button', { name: label });
    expect(button).toHaveClass('aq-ip-remote-btn');
    expect(button.hasAttribute('disabled')).toBe(disabled);
    await user.click(button);
    expect(lab.dispatch).toHaveBeenCalledTimes(disabled ? 0 : 1);
    if (!disabled) expect(lab.dispatch).toHaveBeenCalledWith({ type: 'create-remote' });
  });

  it('shows the QR code only while the teacher asks for it, with a link for a new code', async () => {
    const user = userEvent.setup();
    const url = 'http://127.0.0.1:54321/r/0123456789abcdef0123456789abcdef';
    const lab = fakeLab({ snapshot: { remote: remote({ url }) } });
    render(<RemotePanel lab={lab} />);
    // a code made earlier (or kept from a restart) is not on screen by itself
    expect(screen.queryByRole('img', { name: `QR code for ${url}` })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Show the remote QR code' }));
    expect(lab.dispatch).not.toHaveBeenCalled();
    const qr = screen.getByRole('img', { name: `QR code for ${url}` });
    expect(qr.closest('.aq-ip-remote-qr')).not.toBeNull();
    expect(qr).toHaveStyle({ width: '132px', height: '132px' });
    await user.click(screen.getByRole('button', { name: 'New code (disconnects the old phone)' }));
    expect(lab.dispatch).toHaveBeenCalledWith({ type: 'create-remote' });
    expect(screen.queryByRole('button', { name: 'Show the remote QR code' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Hide the QR code' }));
    expect(screen.queryByRole('img', { name: `QR code for ${url}` })).toBeNull();
  });

  it('shows the error below the text', () => {
    render(<RemotePanel lab={fakeLab({ snapshot: { remote: remote({ error: 'This class has ended.' }) } })} />);
    expect(screen.getByText('This class has ended.')).toHaveClass('aq-ip-remote-error');
    expect(
      screen.getByText(
        /^Move between the questions, mark them answered or hide them, review new ones and open or close the panel from anywhere in the room\. The first phone that opens the code keeps it\.$/,
      ),
    ).toBeInTheDocument();
  });
});
