import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { vi } from 'vitest';
import type { Api } from '../lib/api';
import type { Poll, Question } from '@quillora/model/types';
import { fakeClient } from '../test/fakeClient';
import { SessionPage } from './SessionPage';

const q = (
  id: string,
  body: string,
  votes: number,
  created: string,
  status: Question['status'] = 'active',
): Question => ({
  id,
  session_id: 'S1',
  body,
  status,
  votes_count: votes,
  created_at: created,
  answered_at: status === 'answered' ? created : null,
});

const poll: Poll = { id: 'P1', status: 'open', question: 'Ready?', options: ['Yes', 'No'], counts: [0, 0], total: 0 };

function fakeApi(overrides: Partial<Api> = {}) {
  const calls: string[] = [];
  const api = {
    joinSession: async (code: string) => {
      calls.push(`join:${code}`);
      return { session_id: 'S1', code, title: 'Physics 2B', status: 'active' };
    },
    questions: async () => [
      q('a', 'Why is the sky blue?', 1, '2025-03-03T09:00:00.000Z'),
      q('b', 'What is entropy?', 4, '2025-03-03T09:01:00.000Z'),
      q('c', 'Hidden one', 9, '2025-03-03T09:02:00.000Z', 'hidden'),
      q('d', 'Done already', 2, '2025-03-03T09:03:00.000Z', 'answered'),
    ],
    sessionPoll: async () => ({ poll }),
    questionReactions: async () => ({ reactions: { a: { like: 2 } } }),
    myVotes: async () => ({ votes: ['b'], reactions: { a: ['like'] } }),
    myQuestions: async () => ['a'],
    sessionStatus: async () => 'active' as const,
    askQuestion: async (_id: string, body: string) => q('n', body, 0, '2025-03-03T09:30:00.000Z'),
    voteQuestion: async (id: string) => {
      calls.push(`vote:${id}`);
      return { question_id: id, votes_count: 2 };
    },
    reactToQuestion: async (id: string, key: string) => {
      calls.push(`react:${id}:${key}`);
      return { question_id: id, reactions: { like: 1, wow: 1 } };
    },
    answerPoll: async (id: string, answer: { options: number[] }) => {
      calls.push(`poll:${id}:${answer.options.join(',')}`);
      return { ...poll, counts: [0, 1], total: 1, my_option: answer.options[0] };
    },
    ...overrides,
  } as unknown as Api;
  return { api, calls };
}

const openList = () => screen.getByRole('list', { name: 'Open questions, most voted first' });
const texts = (list: HTMLElement) =>
  within(list)
    .getAllByRole('listitem')
    .map((li) => li.querySelector('.sq-question-text')!.textContent);

describe('SessionPage', () => {
  it("shows the teacher's reply under its question and tells the asker once, politely", async () => {
    const fake = fakeClient();
    const { api } = fakeApi();
    render(<SessionPage client={fake.client} api={api} code="ABCDEF" onJoin={() => {}} />);
    await waitFor(() => expect(texts(openList())).toEqual(['What is entropy?', 'Why is the sky blue?']));
    const region = document.querySelector('.sq-reply-notice')!;
    expect(region).toHaveAttribute('aria-live', 'polite');
    expect(region).toBeEmptyDOMElement();

    // a reply to someone else's question: shown, but no notice
    const reply = {
      reply: 'See javascript:alert(1) and https://example.org/rayleigh',
      replied_at: '2025-03-03T09:50:00.000Z',
    };
    act(() =>
      fake.broadcast('question_upserted', { ...q('b', 'What is entropy?', 4, '2025-03-03T09:01:00.000Z'), ...reply }),
    );
    const other = screen.getByText('What is entropy?').closest('li')!;
    expect(within(other).getByText("Teacher's reply")).toBeInTheDocument();
    expect((await within(other).findAllByRole('link')).map((a) => a.getAttribute('href'))).toEqual([
      'https://example.org/rayleigh',
    ]);
    expect(region).toBeEmptyDOMElement();

    // a reply to the student's own question: the notice, and the question highlighted
    act(() =>
      fake.broadcast('question_upserted', {
        ...q('a', 'Why is the sky blue?', 1, '2025-03-03T09:00:00.000Z', 'answered'),
        reply: 'Rayleigh scattering.',
        replied_at: '2025-03-03T09:51:00.000Z',
      }),
    );
    expect(region).toHaveTextContent('The teacher answered your question');
    const mine = screen.getByText('Why is the sky blue?').closest('li')!;
    expect(mine).toHaveClass('is-replied');
    expect(within(mine).getByText('Rayleigh scattering.')).toBeInTheDocument();
    await userEvent.click(within(region as HTMLElement).getByRole('button', { name: 'Dismiss' }));
    expect(region).toBeEmptyDOMElement();

    // an edit updates the text without a second notice; a delete takes it away
    act(() => fake.broadcast('question_upserted', { id: 'a', reply: 'Rayleigh scattering, see p. 12.' }));
    expect(screen.getByText('Rayleigh scattering, see p. 12.')).toBeInTheDocument();
    expect(region).toBeEmptyDOMElement();
    act(() => fake.broadcast('question_upserted', { id: 'a', reply: null, replied_at: null }));
    expect(screen.queryByText(/Rayleigh scattering/)).toBeNull();
  });

  it('joins, lists open questions by votes and keeps hidden ones out', async () => {
    const fake = fakeClient();
    const { api, calls } = fakeApi();
    render(<SessionPage client={fake.client} api={api} code="ABCDEF" onJoin={() => {}} />);
    expect(await screen.findByRole('heading', { name: 'Physics 2B' })).toBeInTheDocument();
    await waitFor(() => expect(texts(openList())).toEqual(['What is entropy?', 'Why is the sky blue?']));
    expect(calls).toContain('join:ABCDEF');
    expect(fake.channelNames).toEqual(['session:S1']);
    expect(screen.queryByText('Hidden one')).toBeNull();
    expect(screen.getByRole('heading', { name: /Answered/ })).toBeInTheDocument();
    expect(screen.getByText('Your questions are anonymous.')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'About your data' })).toHaveAttribute('href', '/about');
  });

  it('follows broadcasts: new, re-ranked, hidden and deleted questions, and the class ending', async () => {
    const fake = fakeClient();
    render(<SessionPage client={fake.client} api={fakeApi().api} code="ABCDEF" onJoin={() => {}} />);
    await waitFor(() => expect(texts(openList())).toHaveLength(2));
    act(() => fake.broadcast('question_upserted', q('e', 'Brand new', 0, '2025-03-03T09:40:00.000Z')));
    act(() => fake.broadcast('question_upserted', { id: 'a', votes_count: 7 }));
    expect(texts(openList())).toEqual(['Why is the sky blue?', 'What is entropy?', 'Brand new']);
    act(() => fake.broadcast('question_upserted', { id: 'b', session_id: 'S1', status: 'hidden', answered_at: null }));
    act(() => fake.broadcast('question_deleted', { id: 'e' }));
    expect(texts(openList())).toEqual(['Why is the sky blue?']);
    act(() => fake.broadcast('session_closed', {}));
    expect(screen.getByText(/This class has ended/)).toBeInTheDocument();
    expect(screen.queryByLabelText('Ask a question')).toBeNull();
  });

  it('shows the channel state and reloads everything each time it is subscribed again', async () => {
    const fake = fakeClient();
    let round = 0;
    const { api } = fakeApi({
      questions: async () => {
        round += 1;
        return [q('a', round === 1 ? 'First load' : `Reload ${round}`, 0, '2025-03-03T09:00:00.000Z')];
      },
    });
    render(<SessionPage client={fake.client} api={api} code="ABCDEF" onJoin={() => {}} />);
    expect(await screen.findByText('First load')).toBeInTheDocument();
    expect(screen.getByText('Connecting…')).toBeInTheDocument();
    act(() => fake.status('SUBSCRIBED'));
    expect(screen.getByText('Live')).toBeInTheDocument();
    expect(await screen.findByText('Reload 2')).toBeInTheDocument();
    act(() => fake.status('CHANNEL_ERROR'));
    expect(screen.getByText('Offline')).toBeInTheDocument();
    act(() => fake.status('SUBSCRIBED'));
    expect(await screen.findByText('Reload 3')).toBeInTheDocument();
    expect(screen.getByText('Live')).toBeInTheDocument();
    // the hosted platform turned the class away for its quota: said plainly until it is back
    const note = 'Too many people are connected right now. This page reconnects by itself when there is room again.';
    act(() => fake.status('CHANNEL_ERROR', new Error('too_many_connections: Too many connected users')));
    expect(screen.getByText('Busy')).toBeInTheDocument();
    expect(screen.getByText(note)).toBeInTheDocument();
    act(() => fake.status('SUBSCRIBED'));
    expect(screen.getByText('Live')).toBeInTheDocument();
    expect(screen.queryByText(note)).toBeNull();
  });

  it('votes once and reacts with a toggle', async () => {
    const fake = fakeClient();
    const { api, calls } = fakeApi();
    render(<SessionPage client={fake.client} api={api} code="ABCDEF" onJoin={() => {}} />);
    const vote = await screen.findByRole('button', { name: 'Vote for this question. 1 vote' });
    expect(screen.getByRole('button', { name: 'You voted. 4 votes' })).toBeDisabled();
    await userEvent.click(vote);
    expect(await screen.findByRole('button', { name: 'You voted. 2 votes' })).toBeDisabled();
    expect(calls.filter((c) => c.startsWith('vote:'))).toEqual(['vote:a']);

    const item = screen.getByText('Why is the sky blue?').closest('li')!;
    expect(within(item).getByRole('button', { name: 'Like, 2' })).toHaveAttribute('aria-pressed', 'true');
    await userEvent.click(within(item).getByRole('button', { name: 'Wow, 0' }));
    expect(await within(item).findByRole('button', { name: 'Wow, 1' })).toHaveAttribute('aria-pressed', 'true');
    expect(calls).toContain('react:a:wow');
    act(() => fake.broadcast('question_reactions', { question_id: 'a', reactions: { love: 3 } }));
    expect(within(item).getByRole('button', { name: 'Love, 3' })).toBeInTheDocument();
  });

  it('keeps a poll opened while a reload was under way, when the reload answers with the class before it', async () => {
    const fake = fakeClient();
    const reads: ((value: { poll: Poll | null }) => void)[] = [];
    const { api } = fakeApi({
      sessionPoll: () => new Promise<{ poll: Poll | null }>((resolve) => reads.push(resolve)),
    });
    render(<SessionPage client={fake.client} api={api} code="ABCDEF" onJoin={() => {}} />);
    await waitFor(() => expect(reads).toHaveLength(1));
    act(() => fake.status('SUBSCRIBED'));
    await waitFor(() => expect(reads).toHaveLength(2));
    // Both reads were made before the teacher opened the poll; their answers arrive after its broadcast.
    act(() => fake.broadcast('poll_upserted', poll));
    expect(await screen.findByRole('button', { name: 'Yes' })).toBeInTheDocument();
    await act(async () => {
      for (const resolve of reads) resolve({ poll: null });
    });
    expect(screen.getByRole('button', { name: 'Yes' })).toBeInTheDocument();
  });

  it('answers the poll once, then shows its results', async () => {
    const fake = fakeClient();
    const { api, calls } = fakeApi();
    render(<SessionPage client={fake.client} api={api} code="ABCDEF" onJoin={() => {}} />);
    await userEvent.click(await screen.findByRole('button', { name: 'No' }));
    const bar = await screen.findByRole('progressbar', { name: 'No' });
    expect(bar).toHaveAttribute('aria-valuenow', '100');
    expect(screen.getByText(/your answer/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Yes' })).toBeNull();
    expect(calls).toContain('poll:P1:1');
    // Later counts keep the student's answer marked.
    act(() => fake.broadcast('poll_upserted', { ...poll, counts: [3, 1], total: 4 }));
    expect(screen.getByRole('progressbar', { name: 'Yes' })).toHaveAttribute('aria-valuenow', '75');
    expect(screen.getByText(/your answer/).closest('li')).toHaveTextContent('No');
  });

  it('takes the counts of a batch: votes re-rank, reactions and the poll follow', async () => {
    const fake = fakeClient();
    render(<SessionPage client={fake.client} api={fakeApi().api} code="ABCDEF" onJoin={() => {}} />);
    await waitFor(() => expect(texts(openList())).toEqual(['What is entropy?', 'Why is the sky blue?']));
    act(() =>
      fake.broadcast('counts_changed', {
        votes: { a: 9, unknown: 4 },
        reactions: { a: { like: 5, wow: 1 } },
        poll: { P1: { counts: [1, 3], total: 4 } },
      }),
    );
    expect(texts(openList())).toEqual(['Why is the sky blue?', 'What is entropy?']);
    const item = screen.getByText('Why is the sky blue?').closest('li')!;
    expect(within(item).getByRole('button', { name: 'Like, 5' })).toBeInTheDocument();
    expect(within(item).getByRole('button', { name: 'Wow, 1' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Yes' })).toBeInTheDocument(); // still open: the batch never closes it
    act(() => fake.broadcast('poll_upserted', { ...poll, status: 'closed', counts: [1, 3], total: 4 }));
    expect(screen.getByRole('progressbar', { name: 'No' })).toHaveAttribute('aria-valuenow', '75');
  });

  it('says why a refused sign-in failed and signs in by itself once the network may again', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const fake = fakeClient();
      const attempts: number[] = [];
      const auth = fake.client.auth as unknown as Record<string, unknown>;
      auth.getSession = async () => ({ data: { session: null } });
      auth.signInAnonymously = async () => {
        attempts.push(Date.now());
        return attempts.length < 3
          ? { error: { message: 'Request rate limit reached', code: 'over_request_rate_limit', status: 429 } }
          : { error: null };
      };
      render(<SessionPage client={fake.client} api={fakeApi().api} code="ABCDEF" onJoin={() => {}} />);
      expect(await screen.findByRole('alert')).toHaveTextContent(
        'Too many people joined from this network in the last hour. Ask your teacher to raise the sign-in limit.',
      );
      expect(attempts).toHaveLength(1);
      await act(() => vi.advanceTimersByTimeAsync(29_000));
      expect(attempts).toHaveLength(1);
      await act(() => vi.advanceTimersByTimeAsync(1_000));
      expect(attempts).toHaveLength(2);
      await act(() => vi.advanceTimersByTimeAsync(60_000));
      expect(attempts).toHaveLength(3);
      expect(await screen.findByRole('heading', { name: 'Physics 2B' })).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows the backend refusal of a question and keeps the text', async () => {
    const fake = fakeClient();
    const { api } = fakeApi({
      askQuestion: async () => {
        throw { message: 'DUPLICATE_QUESTION' };
      },
    });
    render(<SessionPage client={fake.client} api={api} code="ABCDEF" onJoin={() => {}} />);
    const box = await screen.findByLabelText('Ask a question');
    await userEvent.type(box, 'What is entropy?');
    await userEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(await screen.findByText('This question has already been asked.')).toBeInTheDocument();
    expect(box).toHaveValue('What is entropy?');
  });

  it('sends a question that met no network again with the same id, and once it is stored says so', async () => {
    const fake = fakeClient();
    const ids: string[] = [];
    const { api } = fakeApi({
      askQuestion: async (_id: string, body: string, requestId: string) => {
        ids.push(requestId);
        if (ids.length < 3) throw { message: 'TypeError: Failed to fetch' };
        return q('n', body, 0, '2025-03-03T09:30:00.000Z');
      },
    });
    render(<SessionPage client={fake.client} api={api} code="ABCDEF" onJoin={() => {}} />);
    const box = await screen.findByLabelText('Ask a question');
    await userEvent.type(box, 'Is anyone there?');
    await userEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(
      await screen.findByText('No connection. Your question will be sent as soon as the connection is back.'),
    ).toBeInTheDocument();
    expect(box).toHaveAttribute('readonly');
    // the browser says the network is back: no wait for the timer
    act(() => void window.dispatchEvent(new Event('online')));
    expect(await screen.findByText('Question sent.', {}, { timeout: 4000 })).toBeInTheDocument();
    expect(ids).toHaveLength(3);
    expect(new Set(ids).size).toBe(1);
    expect(box).toHaveValue('');
    // the next question is a new request
    await userEvent.type(box, 'And another one?');
    await userEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(await screen.findByText('Question sent.')).toBeInTheDocument();
    expect(ids[3]).not.toBe(ids[0]);
  });

  it('returns to the code form when the class cannot be joined', async () => {
    const fake = fakeClient();
    const { api } = fakeApi({
      joinSession: async () => {
        throw { message: 'SESSION_NOT_FOUND' };
      },
    });
    render(<SessionPage client={fake.client} api={api} code="ZZZZZZ" onJoin={() => {}} />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Class not found.');
    expect(screen.getByLabelText('Class code')).toHaveValue('ZZZ-ZZZ');
  });

  it('marks the asker\'s own question "Waiting for the teacher" until it is shown, and never lists it as open', async () => {
    const fake = fakeClient();
    const { api } = fakeApi({
      askQuestion: async (_id: string, body: string) => q('p', body, 0, '2025-03-03T09:30:00.000Z', 'pending'),
    });
    render(<SessionPage client={fake.client} api={api} code="ABCDEF" onJoin={() => {}} />);
    await userEvent.type(await screen.findByLabelText('Ask a question'), 'Can we stop early?');
    await userEvent.click(screen.getByRole('button', { name: 'Send' }));
    const waiting = await screen.findByText('Waiting for the teacher');
    expect(waiting.closest('li')).toHaveTextContent('Can we stop early?');
    expect(texts(openList())).not.toContain('Can we stop early?');
    // "Show": the class channel brings the whole question, now active
    act(() => fake.broadcast('question_upserted', q('p', 'Can we stop early?', 0, '2025-03-03T09:30:00.000Z')));
    expect(texts(openList())).toContain('Can we stop early?');
    expect(screen.queryByText('Waiting for the teacher')).toBeNull();
  });

  it.each<[string, Partial<Api>, (user: ReturnType<typeof userEvent.setup>) => Promise<void>]>([
    [
      'the saved state says so',
      { myVotes: async () => ({ votes: [], reactions: {}, paused: true }) },
      async () => undefined,
    ],
    [
      'a vote is refused',
      { voteQuestion: async () => Promise.reject({ message: 'STUDENT_PAUSED' }) },
      async (user) => user.click(await screen.findByRole('button', { name: 'Vote for this question. 1 vote' })),
    ],
    [
      'a question is refused',
      { askQuestion: async () => Promise.reject({ message: 'STUDENT_PAUSED' }) },
      async (user) => {
        await user.type(await screen.findByLabelText('Ask a question'), 'Another one?');
        await user.click(screen.getByRole('button', { name: 'Send' }));
      },
    ],
  ])("a paused student reads the teacher's line when %s", async (_name, overrides, action) => {
    const user = userEvent.setup();
    const fake = fakeClient();
    render(<SessionPage client={fake.client} api={fakeApi(overrides).api} code="ABCDEF" onJoin={() => {}} />);
    await action(user);
    const line = 'The teacher has paused your questions for this class.';
    await waitFor(() => expect(screen.getAllByText(line).length).toBeGreaterThan(0));
    expect(screen.getAllByText(line).some((el) => el.classList.contains('is-paused'))).toBe(true);
  });
});
