import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { Api } from '../lib/api';
import { fakeClient } from '../test/fakeClient';
import { act } from 'react';
import { languageStore } from '@quillora/model/i18n/active';
import type { Question } from '@quillora/model/types';
import { RemotePage } from './RemotePage';

const INACTIVE_TEXT = 'This remote is not active. Scan the remote QR code again.';
const CLAIMED_TEXT =
  "This remote is already open on another phone. Create a new remote link on the teacher's computer.";

const TOKEN = 'a'.repeat(32);

function apiWith(overrides: Partial<Api>): Api {
  return {
    claimRemote: async () => ({ session_id: 'S1', code: 'ABCDEF', title: null }),
    remotePending: async () => ({ session_id: 'S1', questions: [] }),
    remoteModerate: async () => null,
    sendRemoteCommand: async () => null,
    ...overrides,
  } as Api;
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

  it.each([
    ['REMOTE_NOT_FOUND', INACTIVE_TEXT],
    ['REMOTE_CLAIMED', CLAIMED_TEXT],
  ])('says why the link does not work as soon as the claim answers %s', async (code, text) => {
    const { client } = fakeClient();
    const api = apiWith({ claimRemote: async () => Promise.reject({ message: code }) });
    render(<RemotePage client={client} api={api} token={TOKEN} />);
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(screen.queryByRole('button', { name: 'Next' })).toBeNull();
  });

  it('shows the selected question, hides it like "answer", and reviews waiting questions', async () => {
    const fake = fakeClient();
    const waiting: Question = {
      id: 'p1',
      session_id: 'S1',
      body: 'Waiting text',
      status: 'pending',
      votes_count: 0,
      created_at: '2025-03-03T09:00:00.000Z',
      answered_at: null,
    };
    const sent: string[] = [];
    const moderated: string[] = [];
    const api = apiWith({
      remotePending: async () => ({ session_id: 'S1', questions: [waiting] }),
      remoteModerate: async (_token, id, action) => void moderated.push(`${action}:${id}`),
      sendRemoteCommand: async (_token, command) => void sent.push(command),
    });
    render(<RemotePage client={fake.client} api={api} token={TOKEN} />);
    await waitFor(() => expect(fake.channelNames).toEqual(['moderation:S1']));
    act(() => fake.broadcast('remote_selection', { question: { ...waiting, id: 'q1', body: 'Selected text' } }));
    expect(screen.getByRole('region', { name: 'Selected question' })).toHaveTextContent('Selected text');
    await userEvent.click(screen.getByRole('button', { name: 'Hide' }));
    await waitFor(() => expect(sent).toEqual(['hide']));
    await userEvent.click(await screen.findByRole('button', { name: 'Show: Waiting text' }));
    await waitFor(() => expect(moderated).toEqual(['show:p1']));
    expect(screen.queryByText('Waiting text')).toBeNull();
  });

  it('says when the platform keeps the remote out for a quota, and clears it once the channel is back', async () => {
    const fake = fakeClient();
    const api = apiWith({ remotePending: async () => ({ session_id: 'S1', questions: [] }) });
    render(<RemotePage client={fake.client} api={api} token={TOKEN} />);
    await waitFor(() => expect(fake.channelNames).toEqual(['moderation:S1']));
    const note = 'Too many people are connected right now. This page reconnects by itself when there is room again.';
    // The channel subscribes once the token is handed over; until then a status goes nowhere.
    await waitFor(() => {
      act(() => fake.status('CHANNEL_ERROR', new Error('too_many_joins: Too many joins per second')));
      expect(screen.getByText(note)).toBeInTheDocument();
    });
    act(() => fake.status('SUBSCRIBED'));
    expect(screen.queryByText(note)).toBeNull();
    act(() => fake.status('CHANNEL_ERROR', new Error('socket closed')));
    expect(screen.queryByText(note)).toBeNull();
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

  describe('in Ukrainian', () => {
    beforeEach(async () => {
      await act(() => languageStore()!.setLocale('uk'));
    });
    afterEach(async () => {
      await act(() => languageStore()!.setLocale('en'));
    });

    it("says a claimed link is taken in the teacher's error text", async () => {
      const { client } = fakeClient();
      const api = apiWith({ claimRemote: async () => Promise.reject({ message: 'REMOTE_CLAIMED' }) });
      render(<RemotePage client={client} api={api} token={TOKEN} />);
      await waitFor(() =>
        expect(screen.getByRole('alert')).toHaveTextContent(
          'Цей пульт уже відкрито на іншому телефоні. Створіть нове посилання на пульт на комп’ютері викладача.',
        ),
      );
      expect(screen.getByRole('alert')).toHaveTextContent(
        'Відкрийте пульт на комп’ютері викладача й відскануйте його QR-код.',
      );
    });

    it('names its buttons and confirms a press', async () => {
      const { client } = fakeClient();
      render(<RemotePage client={client} api={apiWith({})} token={TOKEN} />);
      await userEvent.click(await screen.findByRole('button', { name: 'Далі' }));
      expect(await screen.findByText('Надіслано: Далі')).toBeInTheDocument();
      expect(screen.getByRole('heading', { name: /^На перевірку/ })).toBeInTheDocument();
      expect(document.body.textContent).not.toMatch(/(remote|review|error)\./);
    });
  });
});
