import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { Api } from '../lib/api';
import { fakeClient } from '../test/fakeClient';
import { INACTIVE_TEXT, RemotePage } from './RemotePage';

const TOKEN = 'a'.repeat(32);

function apiWith(overrides: Partial<Api>): Api {
  return { checkRemote: async () => true, sendRemoteCommand: async () => null, ...overrides } as Api;
}

describe('RemotePage', () => {
  it('says a malformed token is not active without calling the backend', () => {
    const untouchable = new Proxy(
      {},
      {
        get: () => {
          throw new Error('backend used');
        },
      },
    ) as SupabaseClient;
    render(<RemotePage client={untouchable} api={apiWith({})} token="not-a-token" />);
    expect(screen.getByRole('alert')).toHaveTextContent(INACTIVE_TEXT);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('says a replaced token is not active as soon as the check answers', async () => {
    const { client } = fakeClient();
    render(<RemotePage client={client} api={apiWith({ checkRemote: async () => false })} token={TOKEN} />);
    expect(await screen.findByRole('alert')).toHaveTextContent(INACTIVE_TEXT);
  });

  it('sends each press once, in order, and confirms it', async () => {
    const { client } = fakeClient();
    const sent: string[] = [];
    const api = apiWith({ sendRemoteCommand: async (token, command) => void sent.push(`${token}:${command}`) });
    render(<RemotePage client={client} api={api} token={TOKEN} />);
    for (const name of ['Next', 'Next', 'Previous', 'Mark answered', 'Open panel', 'Close panel']) {
      await userEvent.click(screen.getByRole('button', { name }));
    }
    await waitFor(() => expect(sent).toHaveLength(6));
    expect(sent.map((s) => s.split(':')[1])).toEqual(['down', 'down', 'up', 'answer', 'open', 'close']);
    expect(sent.every((s) => s.startsWith(TOKEN))).toBe(true);
    expect(await screen.findByText('Sent: Close panel')).toBeInTheDocument();
  });

  it('turns inactive when a press is refused for the token, and shows other refusals', async () => {
    const { client } = fakeClient();
    let answer = 'RATE_LIMITED';
    const api = apiWith({
      sendRemoteCommand: async () => {
        throw { message: answer };
      },
    });
    render(<RemotePage client={client} api={api} token={TOKEN} />);
    await userEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(await screen.findByText("You're going too fast. Try again in a few seconds.")).toBeInTheDocument();
    answer = 'REMOTE_NOT_FOUND';
    await userEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(INACTIVE_TEXT);
  });
});
