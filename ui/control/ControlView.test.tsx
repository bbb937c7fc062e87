import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { LabController } from '@quillora/model/types';
import { languageStore } from '@quillora/model/i18n/active';
import { classSession, deferred, fakeLab, question, withState } from './testing/fakeLab';

const host = vi.hoisted(() => {
  const listeners = new Map<string, (payload: unknown) => void>();
  const calls: string[] = [];
  return { listeners, calls };
});

vi.mock('../shell/bridge', () => ({
  inDesktopHost: true,
  invoke: vi.fn(async (command: string) => {
    host.calls.push(`invoke:${command}`);
  }),
  listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
    host.listeners.set(event, handler);
    return () => host.listeners.delete(event);
  }),
  appWindow: {
    minimize: vi.fn(async () => void host.calls.push('minimize')),
    unminimize: vi.fn(async () => void host.calls.push('unminimize')),
    setFocus: vi.fn(async () => void host.calls.push('setFocus')),
  },
}));
vi.mock('../lab/report', () => ({
  saveReport: vi.fn(async () => null),
  sendReportEmail: vi.fn(async () => undefined),
  readStoredRecipients: () => '',
}));

const { ControlView } = await import('./ControlView');
const { SIGN_IN_FAILED } = await import('../lab/core');

const session = classSession();

beforeEach(() => {
  host.listeners.clear();
  host.calls.length = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** Renders the control view and lets the test swap the controller's state. */
function mount(lab: LabController) {
  const view = render(<ControlView lab={lab} tip="Tip line" />);
  let current = lab;
  return {
    ...view,
    update(over: Parameters<typeof withState>[1]) {
      current = withState(current, over);
      view.rerender(<ControlView lab={current} tip="Tip line" />);
    },
  };
}

async function requestClose() {
  const handler = host.listeners.get('close-requested');
  expect(handler).toBeTypeOf('function');
  await act(async () => handler!(undefined));
}

const heading = () => screen.getByRole('heading', { level: 1 }).textContent;

describe('screen choice', () => {
  it.each([
    {
      name: 'a running class wins over an ended one',
      state: { snapshot: { session }, ended: classSession({ id: 'old' }) },
      expected: 'Class in progress.',
    },
    { name: 'an ended class', state: { ended: classSession({ status: 'closed' }) }, expected: 'Class ended.' },
    { name: 'nothing', state: {}, expected: 'Ready when you are.' },
  ])('$name', ({ state, expected }) => {
    render(<ControlView lab={fakeLab(state)} tip="Tip line" />);
    expect(heading()).toBe(expected);
    expect(screen.getByText('Tip line')).toHaveClass('aq-pstart-tip');
  });

  it('puts past classes before the ended class, and leaves them only by Back', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ ended: classSession({ status: 'closed' }) });
    const view = mount(lab);
    await user.click(screen.getByRole('button', { name: 'Past classes' }));
    expect(lab.dismissEnded).toHaveBeenCalledTimes(1);
    view.update({ ended: null });
    expect(heading()).toBe('Past classes');
    await user.click(screen.getByRole('button', { name: '← Back' }));
    expect(heading()).toBe('Ready when you are.');
  });

  it('lays the "Past classes" button over the start screen, themed', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ snapshot: { theme: 'light' } });
    render(<ControlView lab={lab} tip="Tip line" />);
    const link = screen.getByRole('button', { name: 'Past classes' });
    expect(link).toHaveClass('aq-past-link', 'is-light');
    expect(document.querySelector('form.aq-pstart')).toHaveClass('aq', 'aq-light');
    await user.click(screen.getByRole('switch', { name: 'Light theme' }));
    expect(lab.setTheme).toHaveBeenCalledWith('dark');
    await user.click(link);
    expect(heading()).toBe('Past classes');
  });
});

describe('start flow', () => {
  const startButton = () => screen.getByRole('button', { name: /Start class|Starting…/ });

  it('ignores a second start while the first is running, then minimises', async () => {
    const user = userEvent.setup();
    const pending = deferred<string | void>();
    const lab = fakeLab({ startClass: vi.fn(() => pending.promise) });
    render(<ControlView lab={lab} tip="t" />);
    await user.click(startButton());
    expect(startButton()).toHaveTextContent('Starting…');
    expect(startButton()).toBeDisabled();
    expect(startButton()).toHaveAttribute('aria-busy', 'true');
    fireEvent.submit(startButton().closest('form')!);
    expect(lab.startClass).toHaveBeenCalledTimes(1);
    await act(async () => pending.resolve(undefined));
    expect(host.calls).toEqual(['minimize']);
    expect(startButton()).toHaveTextContent('Start class');
    expect(startButton()).toBeEnabled();
  });

  it('refuses at once when the sign-in failed, without calling the backend', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ authFailed: true });
    render(<ControlView lab={lab} tip="t" />);
    await user.click(startButton());
    expect(await screen.findByRole('alert')).toHaveTextContent("Can't reach the server. Check the connection.");
    expect(screen.getByRole('alert').textContent).toBe("Can't reach the server. Check the connection.");
    expect(lab.startClass).not.toHaveBeenCalled();
    expect(host.calls).toEqual([]);
  });

  it.each([
    { name: 'signing in', over: { ready: false }, busy: true, alert: null, status: null },
    {
      name: 'reconnecting to restore',
      over: { ready: false, reconnecting: true, snapshot: { error: 'No connection. Check your network.' } },
      busy: true,
      alert: 'No connection. Check your network.',
      status: 'Reconnecting to the server…',
    },
    {
      name: 'sign-in failed',
      over: { ready: false, authFailed: true, reconnecting: true },
      busy: false,
      alert: "Can't reach the server. Check the connection.",
      status: 'Reconnecting to the server…',
    },
    { name: 'ready', over: {}, busy: false, alert: null, status: null },
  ])('while $name the button is busy: $busy', async ({ over, busy, alert, status }) => {
    const lab = fakeLab(over);
    render(<ControlView lab={lab} tip="t" />);
    expect(startButton()).toHaveTextContent(busy ? 'Starting…' : 'Start class');
    expect((startButton() as HTMLButtonElement).disabled).toBe(busy);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(alert);
    expect(screen.queryByRole('status')?.textContent ?? null).toBe(status);
    fireEvent.submit(startButton().closest('form')!);
    if (busy) expect(lab.startClass).toHaveBeenCalledTimes(1); // the controller itself waits for sign-in
  });

  it('becomes ready without a reload when the controller is', () => {
    const view = mount(fakeLab({ ready: false }));
    expect(startButton()).toBeDisabled();
    view.update({ ready: true });
    expect(startButton()).toBeEnabled();
    expect(startButton()).toHaveTextContent('Start class');
  });

  it.each([
    {
      name: 'a message',
      startClass: async () => 'Could not start the class. No connection. Check your network.',
      shown: 'Could not start the class. No connection. Check your network.',
    },
    {
      name: 'a raised failure',
      startClass: async () => Promise.reject(new Error('boom')),
      shown: 'Could not start the class. Try again.',
    },
  ])('shows $name under the button and stays up', async ({ startClass, shown }) => {
    const user = userEvent.setup();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<ControlView lab={fakeLab({ startClass: vi.fn(startClass) })} tip="t" />);
    await user.click(startButton());
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    expect(host.calls).toEqual([]);
    // the next attempt clears the old message first
    await user.click(startButton());
    expect(screen.getAllByRole('alert')).toHaveLength(1);
  });
});

/** The running class's join line, with the given questions. */
function joinLine(questions: ReturnType<typeof question>[]): Element {
  render(
    <ControlView
      lab={fakeLab({ snapshot: { session, questions, studentWebUrl: 'https://quillora.example/' } })}
      tip="t"
    />,
  );
  return document.querySelector('.aq-pstart-sub')!;
}

describe('class in progress', () => {
  it('shows the join line and counts only active questions', () => {
    const questions = [
      question({ status: 'active' }),
      question({ status: 'answered' }),
      question({ status: 'hidden' }),
    ];
    const sub = joinLine(questions);
    expect(sub.textContent).toBe('Students join at quillora.example/join with the code ABC-DEF.1 open question.');
    expect(sub.querySelectorAll('b')[1].textContent).toBe('ABC-DEF');
  });

  it('"Show the Q&A" shows the overlay, then minimises', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ snapshot: { session } });
    render(<ControlView lab={lab} tip="t" />);
    await user.click(screen.getByRole('button', { name: 'Show the Q&A' }));
    expect(lab.showOverlay).toHaveBeenCalledTimes(1);
    expect(host.calls).toEqual(['minimize']);
  });

  it('arms "End session" on the first click and disarms after 4 s', async () => {
    vi.useFakeTimers();
    const lab = fakeLab({ snapshot: { session } });
    render(<ControlView lab={lab} tip="t" />);
    const end = () => document.querySelector('.aq-ip-end') as HTMLButtonElement;
    fireEvent.click(end());
    expect(end()).toHaveTextContent('Click again to end the session');
    expect(end()).toHaveClass('is-armed');
    expect(lab.endSession).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(3999));
    expect(end()).toHaveClass('is-armed');
    act(() => vi.advanceTimersByTime(1));
    expect(end()).toHaveTextContent('End session');
    expect(end()).not.toHaveClass('is-armed');
    fireEvent.click(end());
    expect(lab.endSession).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(2000));
    await act(async () => fireEvent.click(end()));
    expect(lab.endSession).toHaveBeenCalledTimes(1);
  });

  it('says "Ending…" while the end runs, ignores clicks then, and keeps that past 4 s until the answer', async () => {
    vi.useFakeTimers();
    const answer = deferred<boolean>();
    const lab = fakeLab({ snapshot: { session }, endSession: vi.fn(() => answer.promise) });
    render(<ControlView lab={lab} tip="t" />);
    const end = () => document.querySelector('.aq-ip-end') as HTMLButtonElement;
    fireEvent.click(end());
    fireEvent.click(end());
    expect(end()).toHaveTextContent('Ending…');
    expect(end()).toHaveAttribute('aria-busy', 'true');
    fireEvent.click(end());
    fireEvent.click(end());
    act(() => vi.advanceTimersByTime(10_000));
    expect(end()).toHaveTextContent('Ending…');
    expect(lab.endSession).toHaveBeenCalledTimes(1);
    await act(async () => answer.resolve(false));
    expect(end()).toHaveTextContent('End session');
    expect(end()).not.toHaveClass('is-armed');
  });

  it('says plainly when the class is reconnecting', () => {
    render(<ControlView lab={fakeLab({ snapshot: { session }, reconnecting: true })} tip="t" />);
    expect(screen.getByRole('status')).toHaveTextContent('Reconnecting to the server…');
  });

  it("says when the server's plan turned the class away, and that it comes back by itself", () => {
    render(
      <ControlView lab={fakeLab({ snapshot: { session, realtimeStatus: 'limited' }, reconnecting: true })} tip="t" />,
    );
    expect(screen.getByRole('status')).toHaveTextContent(
      "The server is at its plan's limit for connections or messages. Quillora reconnects by itself when there is room again.",
    );
  });

  it('shows the controller error as a button that dismisses it', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ snapshot: { session, error: 'This class has ended.' } });
    render(<ControlView lab={lab} tip="t" />);
    await user.click(screen.getByRole('button', { name: 'This class has ended.' }));
    expect(lab.dismissError).toHaveBeenCalledTimes(1);
  });
});

describe('close request', () => {
  it('quits at once with no class running', async () => {
    render(<ControlView lab={fakeLab()} tip="t" />);
    await requestClose();
    expect(host.calls).toEqual(['invoke:quit_app']);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('asks during a class, with "Stay in Quillora" focused and no way out but the buttons', async () => {
    const user = userEvent.setup();
    render(<ControlView lab={fakeLab({ snapshot: { session } })} tip="t" />);
    await requestClose();
    const dialog = screen.getByRole('dialog', { name: 'A class is in progress' });
    expect(host.calls).toEqual([]);
    expect(screen.getByRole('button', { name: 'Stay in Quillora' })).toHaveFocus();
    expect(Array.from(dialog.querySelectorAll('button')).map((b) => [b.textContent, b.className])).toEqual([
      ['Stay in Quillora', 'aq-ip-btn is-primary'],
      ['Quit and keep the class open', 'aq-ip-btn'],
      ['End the session and quit', 'aq-ip-btn is-danger'],
    ]);
    await user.keyboard('{Escape}');
    await user.click(document.querySelector('.aq-ip-scrim')!);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Stay in Quillora' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(host.calls).toEqual([]);
  });

  it('"Quit and keep the class open" quits without ending', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ snapshot: { session } });
    render(<ControlView lab={lab} tip="t" />);
    await requestClose();
    await user.click(screen.getByRole('button', { name: 'Quit and keep the class open' }));
    expect(host.calls).toEqual(['invoke:quit_app']);
    expect(lab.endSession).not.toHaveBeenCalled();
  });

  it.each([
    { ended: true, calls: ['invoke:quit_app'], dialogAfter: true },
    { ended: false, calls: [], dialogAfter: false },
  ])('"End the session and quit" quits only when ending gave $ended', async ({ ended, calls, dialogAfter }) => {
    const user = userEvent.setup();
    const lab = fakeLab({ snapshot: { session }, endSession: vi.fn(async () => ended) });
    render(<ControlView lab={lab} tip="t" />);
    await requestClose();
    await user.click(screen.getByRole('button', { name: 'End the session and quit' }));
    expect(lab.endSession).toHaveBeenCalledTimes(1);
    expect(host.calls).toEqual(calls);
    // the fake's session is still there: only a failure closes the dialog
    expect(screen.queryByRole('dialog') !== null).toBe(dialogAfter);
  });

  it('reads the current session, not the one at mount time', async () => {
    const view = mount(fakeLab());
    view.update({ snapshot: { session } });
    await requestClose();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(host.calls).toEqual([]);
  });
});

describe('window return', () => {
  it('brings the window back and focuses it when the class ends, past classes closed', async () => {
    const user = userEvent.setup();
    const view = mount(fakeLab());
    await user.click(screen.getByRole('button', { name: 'Past classes' }));
    view.update({ snapshot: { session } });
    expect(heading()).toBe('Class in progress.');
    await act(async () => view.update({ snapshot: { session: null }, ended: classSession({ status: 'closed' }) }));
    expect(host.calls).toEqual(['unminimize', 'setFocus']);
    expect(heading()).toBe('Class ended.');
  });

  it('does nothing while no class has been seen', async () => {
    const view = mount(fakeLab());
    await act(async () => view.update({ snapshot: { theme: 'light' } }));
    expect(host.calls).toEqual([]);
  });
});

describe("in the teacher's language", () => {
  afterEach(async () => {
    await act(() => languageStore()!.setLocale('en'));
  });

  it.each([
    ['pl', 2, 'Uczniowie dołączają pod adresem quillora.example/join z kodem ABC-DEF.2 otwarte pytania.'],
    ['pl', 5, 'Uczniowie dołączają pod adresem quillora.example/join z kodem ABC-DEF.5 otwartych pytań.'],
    ['ar', 2, 'ينضم الطلاب عبر quillora.example/join باستخدام الرمز ABC-DEF.2 سؤالان مفتوحان.'],
    ['ja', 1, '生徒は quillora.example/join でコード ABC-DEF を入力して参加します。未対応の質問が 1 件あります。'],
  ])(
    'in %s the join line keeps its bold code and counts %i open questions by the plural rules',
    async (locale, count, text) => {
      await languageStore()!.setLocale(locale as 'pl');
      const questions = Array.from({ length: count }, (_, i) => question({ id: `q${i}`, status: 'active' }));
      const sub = joinLine(questions);
      expect(sub.textContent).toBe(text);
      expect(sub.querySelectorAll('b')[1].textContent).toBe('ABC-DEF');
    },
  );

  it('says in the language that the server cannot be reached, when the class controller reports it in English', async () => {
    const user = userEvent.setup();
    await languageStore()!.setLocale('de');
    const lab = fakeLab({ startClass: vi.fn(async () => SIGN_IN_FAILED) });
    render(<ControlView lab={lab} tip="t" />);
    await user.click(screen.getByRole('button', { name: 'Kurs starten' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Der Server ist nicht erreichbar. Prüfe die Verbindung.',
    );
  });

  it('arms and ends the class with the texts of the language', async () => {
    const user = userEvent.setup();
    await languageStore()!.setLocale('ja');
    const lab = fakeLab({ snapshot: { session } });
    render(<ControlView lab={lab} tip="t" />);
    await user.click(screen.getByRole('button', { name: '授業を終了' }));
    await user.click(screen.getByRole('button', { name: 'もう一度クリックすると授業を終了します' }));
    expect(lab.endSession).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('switch', { name: '質問を表示する前に確認する' })).toBeInTheDocument();
  });
});
