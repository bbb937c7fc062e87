import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { LabController } from '@quillora/model/types';
import { classSession, fakeLab, poll, withState } from '../control/testing/fakeLab';

const presenter = vi.hoisted(() => ({ openRemoteDialog: vi.fn(), props: [] as unknown[] }));
vi.mock('../presenter/PresenterLayer', () => ({
  PresenterLayer: (props: unknown) => {
    presenter.props.push(props);
    return <div className="aq aq-presenter" data-testid="presenter" />;
  },
  openRemoteDialog: presenter.openRemoteDialog,
}));
vi.mock('../lab/report', () => ({
  saveReport: vi.fn(async () => null),
  sendReportEmail: vi.fn(async () => undefined),
  readStoredRecipients: () => '',
}));

const { WebShellView } = await import('./WebShellView');

const session = classSession();
const TIP = 'Tip: keep this tab open during class. Closing it does not end the session.';

afterEach(() => {
  cleanup();
  presenter.openRemoteDialog.mockReset();
  presenter.props.length = 0;
});

function mount(lab: LabController) {
  const view = render(<WebShellView lab={lab} />);
  let current = lab;
  return {
    update(over: Parameters<typeof withState>[1]) {
      current = withState(current, over);
      view.rerender(<WebShellView lab={current} />);
    },
  };
}

const dialog = () => screen.queryByRole('dialog', { name: 'Quick poll' });

describe('WebShell screens', () => {
  it('carries the browser tip on the start and after-class screens', async () => {
    const user = userEvent.setup();
    const view = mount(fakeLab());
    expect(screen.getByText(TIP)).toHaveClass('aq-pstart-tip');
    view.update({ ended: classSession({ status: 'closed' }) });
    expect(screen.getByText(TIP)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Past classes' }));
    expect(screen.getByText(TIP)).toBeInTheDocument();
  });

  it('refuses to start when the sign-in failed, with the browser wording', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ authFailed: true });
    render(<WebShellView lab={lab} />);
    await user.click(screen.getByRole('button', { name: 'Start class' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      "Can't reach the server. Check the connection and reload the page.",
    );
    expect(lab.startClass).not.toHaveBeenCalled();
  });

  it.each([
    ['Could not start the class. Class not found.', 'Could not start the class. Class not found.'],
    [
      "Can't reach the server. Check the connection.",
      "Can't reach the server. Check the connection and reload the page.",
    ],
  ])('when startClass says %j it shows %j', async (said, shown) => {
    const user = userEvent.setup();
    render(<WebShellView lab={fakeLab({ startClass: vi.fn(async () => said) })} />);
    await user.click(screen.getByRole('button', { name: 'Start class' }));
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
  });

  it('shows the slide with the join line and the presenter layer while a class runs', () => {
    const lab = fakeLab({ snapshot: { session, studentWebUrl: 'http://127.0.0.1:54321/', theme: 'light' } });
    render(<WebShellView lab={lab} />);
    expect(screen.getByRole('heading', { name: 'Live Q&A' })).toBeInTheDocument();
    expect(document.querySelector('.web-slide')).toHaveClass('is-light');
    expect(screen.getByText(/^Students join at/).textContent).toBe(
      'Students join at 127.0.0.1:54321/join with the code ABC-DEF.',
    );
    expect(screen.getByText('Click the card at the top of the screen to see the questions.')).toHaveClass(
      'web-slide-hint',
    );
    expect(screen.getByTestId('presenter')).toBeInTheDocument();
    expect(presenter.props.at(-1)).toEqual({ snapshot: lab.snapshot, session, send: lab.dispatch });
    expect(screen.queryByText(TIP)).toBeNull();
  });

  it('"Use your phone as a remote" opens the presenter layer\'s remote dialog', async () => {
    const user = userEvent.setup();
    render(<WebShellView lab={fakeLab({ snapshot: { session } })} />);
    await user.click(screen.getByRole('button', { name: 'Use your phone as a remote' }));
    expect(presenter.openRemoteDialog).toHaveBeenCalledTimes(1);
  });

  it('keeps past classes open until Back, also across a class', async () => {
    const user = userEvent.setup();
    const view = mount(fakeLab());
    await user.click(screen.getByRole('button', { name: 'Past classes' }));
    view.update({ snapshot: { session } });
    expect(screen.getByRole('heading', { name: 'Live Q&A' })).toBeInTheDocument();
    view.update({ snapshot: { session: null }, ended: classSession({ status: 'closed' }) });
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Past classes');
    await user.click(screen.getByRole('button', { name: '← Back' }));
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Class ended.');
  });
});

describe('poll dialog', () => {
  it('names the poll button by the poll state', () => {
    const view = mount(fakeLab({ snapshot: { session } }));
    expect(screen.getByRole('button', { name: 'Quick poll' })).toBeInTheDocument();
    view.update({ snapshot: { poll: { poll: poll(), busy: false, error: null } } });
    expect(screen.getByRole('button', { name: 'Poll in progress' })).toBeInTheDocument();
    view.update({ snapshot: { poll: { poll: poll({ status: 'closed' }), busy: false, error: null } } });
    expect(screen.getByRole('button', { name: 'Quick poll' })).toBeInTheDocument();
  });

  it('closes after a successful launch and stays open with the error after a failed one', async () => {
    const user = userEvent.setup();
    const createPoll = vi.fn(async () => false);
    const view = mount(fakeLab({ snapshot: { session }, createPoll }));
    await user.click(screen.getByRole('button', { name: 'Quick poll' }));
    const scrim = document.querySelector('.aq-pc-scrim')!;
    expect(scrim).toHaveClass('aq');
    expect(scrim.parentElement).toBe(document.body);
    await user.type(screen.getByLabelText('Question'), 'Ok?');
    await user.click(screen.getByRole('button', { name: 'Yes / No' }));
    await user.click(screen.getByRole('button', { name: 'Launch poll' }));
    view.update({ snapshot: { poll: { poll: null, busy: false, error: 'Two answers are the same.' } } });
    expect(dialog()).not.toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent('Two answers are the same.');
    createPoll.mockResolvedValue(true);
    await user.click(screen.getByRole('button', { name: 'Launch poll' }));
    expect(createPoll).toHaveBeenLastCalledWith('Ok?', ['Yes', 'No']);
    expect(dialog()).toBeNull();
  });

  it.each([
    {
      name: 'Escape in the question field',
      close: async (user: ReturnType<typeof userEvent.setup>) => {
        await user.click(screen.getByLabelText('Question'));
        await user.keyboard('{Escape}');
      },
    },
    {
      name: 'the × button',
      close: async (user: ReturnType<typeof userEvent.setup>) => {
        await user.click(screen.getByRole('button', { name: 'Close' }));
      },
    },
    {
      name: 'a click on the scrim',
      close: async (user: ReturnType<typeof userEvent.setup>) => {
        await user.click(document.querySelector('.aq-pc-scrim')!);
      },
    },
  ])('closes with $name', async ({ close }) => {
    const user = userEvent.setup();
    render(<WebShellView lab={fakeLab({ snapshot: { session } })} />);
    await user.click(screen.getByRole('button', { name: 'Quick poll' }));
    expect(dialog()).not.toBeNull();
    await close(user);
    expect(dialog()).toBeNull();
  });

  it('takes the focus when it opens and gives it back to the poll button when it closes', async () => {
    const user = userEvent.setup();
    render(<WebShellView lab={fakeLab({ snapshot: { session } })} />);
    await user.click(screen.getByRole('button', { name: 'Quick poll' }));
    expect(dialog()).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(dialog()).toBeNull();
    expect(screen.getByRole('button', { name: 'Quick poll' })).toHaveFocus();
  });

  it('stays open on a click inside the box, and Escape there does not reach the window', async () => {
    const user = userEvent.setup();
    const onWindowKey = vi.fn();
    window.addEventListener('keydown', onWindowKey);
    render(<WebShellView lab={fakeLab({ snapshot: { session } })} />);
    await user.click(screen.getByRole('button', { name: 'Quick poll' }));
    await user.click(screen.getByText(/^Ask the class a quick question/));
    expect(dialog()).not.toBeNull();
    await user.click(screen.getByLabelText('Question'));
    await user.keyboard('{Escape}');
    expect(onWindowKey.mock.calls.filter(([event]) => (event as KeyboardEvent).key === 'Escape')).toHaveLength(0);
    window.removeEventListener('keydown', onWindowKey);
  });

  it('shows the live results and "Close poll" while a poll is open, and goes when the class ends', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({
      snapshot: { session, poll: { poll: poll({ counts: [2, 1], total: 3 }), busy: false, error: null } },
    });
    const view = mount(lab);
    await user.click(screen.getByRole('button', { name: 'Poll in progress' }));
    expect(screen.getByText('Live poll')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Close poll' }));
    expect(lab.closePoll).toHaveBeenCalledTimes(1);
    await act(async () => view.update({ snapshot: { session: null }, ended: classSession({ status: 'closed' }) }));
    expect(dialog()).toBeNull();
    await act(async () => view.update({ snapshot: { session: classSession({ id: 'next' }) }, ended: null }));
    expect(dialog()).toBeNull();
  });
});
