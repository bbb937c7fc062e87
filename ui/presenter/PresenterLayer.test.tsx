import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LabCommand, RemoteCommand, Snapshot } from '@quillora/model/types';
import { PresenterLayer, openRemoteDialog } from './PresenterLayer';
import { poll, question, snapshot } from './testSnapshot';

const bridge = vi.hoisted(() => ({ invoke: vi.fn(() => Promise.resolve()) }));
vi.mock('../shell/bridge', () => ({ inDesktopHost: true, invoke: bridge.invoke }));

let sent: LabCommand[];
let view: ReturnType<typeof render>;
let current: Snapshot;

function mount(s: Snapshot) {
  current = s;
  view = render(<PresenterLayer snapshot={s} session={s.session!} send={(c) => sent.push(c)} />);
  return view;
}
function update(patch: Partial<Snapshot>) {
  current = { ...current, ...patch };
  view.rerender(<PresenterLayer snapshot={current} session={current.session!} send={(c) => sent.push(c)} />);
}
const remote = (seq: number, command: RemoteCommand) => ({
  remote: { ...current.remote, last: { seq, command } },
});
const container = () => document.querySelector<HTMLElement>('.aq-presenter')!;
const panel = () => document.querySelector<HTMLElement>('.aq-panel')!;
const isOpen = () => !panel().classList.contains('is-closed');
const liveItems = () => Array.from(document.querySelectorAll<HTMLElement>('.aq-chat.is-live > .aq-msg'));
const selectedIndex = () => liveItems().findIndex((el) => el.classList.contains('aq-remote-selected'));
const flush = () => act(async () => {});

beforeEach(() => {
  sent = [];
  localStorage.clear();
  Element.prototype.scrollTo = function scrollTo() {};
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('card and lists', () => {
  it('lists open questions oldest first with counts and accessible names', () => {
    mount(
      snapshot({
        questions: [
          question('new', 10, { votes_count: 1 }),
          question('old', 1, { votes_count: 7 }),
          question('hid', 2, { status: 'hidden' }),
          question('ans', 3, { status: 'answered', answered_at: new Date().toISOString() }),
        ],
      }),
    );
    expect(liveItems().map((el) => el.getAttribute('aria-label'))).toEqual([
      '09:06: Question old. 7 votes',
      '09:15: Question new. 1 votes',
    ]);
    expect(
      screen.getByRole('button', { name: 'Live Q&A, Live now, ABC-123: 2 open questions. Open the live questions' }),
    ).toBeInTheDocument();
    expect(screen.getByRole('img', { name: '7 votes', hidden: true })).toBeInTheDocument();
    const tabs = screen.getByRole('tablist', { name: 'Questions', hidden: true });
    expect(
      within(tabs)
        .getAllByRole('tab', { hidden: true })
        .map((t) => t.textContent),
    ).toEqual(['Live 2', 'Answered 1']);
    expect(document.querySelector('.aq-badge')!.textContent).toBe('2');
    expect(document.querySelector('.aq-widget-code')!.textContent).toBe('ABC-123');
    expect(document.querySelector('.aq-join-url')!.textContent).toBe('or go to 127.0.0.1:54321/join');
  });

  it('keeps the plural wording for one question and shows no badge or pill when there is nothing to count', () => {
    mount(snapshot({ questions: [question('one', 0)] }));
    expect(screen.getByRole('button', { name: /: 1 open questions\. Open the live questions$/ })).toBeInTheDocument();
    expect(liveItems()[0]).toHaveAttribute('aria-label', '09:05: Question one. 0 votes');
    expect(document.querySelector('.aq-reaction')).toBeNull();
    update({ questions: [] });
    expect(document.querySelector('.aq-badge')).toBeNull();
    expect(screen.getByText('No open questions. New ones from the audience appear here live.')).toBeInTheDocument();
  });

  it('sorts answered questions by answer time and shows the reactions badge', () => {
    mount(
      snapshot({
        questions: [
          question('first', 0, { status: 'answered', answered_at: new Date(2025, 2, 4, 10, 0).toISOString() }),
          question('later', 1, { status: 'answered', answered_at: new Date(2025, 2, 4, 11, 0).toISOString() }),
          question('never', 2, { status: 'answered' }),
        ],
        reactions: { first: { like: 2, love: 5, wow: 2, think: 1 } },
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: /Open the live questions/ }));
    fireEvent.click(screen.getByRole('tab', { name: /Answered/ }));
    const items = Array.from(document.querySelectorAll('.aq-msg.is-answered'));
    expect(items.map((el) => el.getAttribute('data-id'))).toEqual(['later', 'first', 'never']);
    expect(items[1]).toHaveClass('has-rx');
    expect(screen.getByRole('img', { name: 'Reactions: ❤️ 5, 👍 2, 😮 2, 🤔 1' }).textContent).toBe('❤️👍😮10');
    expect(items[0]).toHaveAttribute('aria-label', '09:06: Question later. Answered');
  });

  it('shows "Reconnecting…" unless the channel is live', () => {
    mount(snapshot({ realtimeStatus: 'connecting' }));
    expect(screen.getAllByText('Reconnecting…')[0].closest('.aq-status')).toHaveClass('is-offline');
    update({ realtimeStatus: 'live' });
    expect(screen.getAllByText('Live now')).toHaveLength(2);
    update({ realtimeStatus: 'limited' });
    expect(screen.getAllByText('Server busy, reconnecting…')).toHaveLength(2);
    expect(screen.getAllByText('Server busy, reconnecting…')[0].closest('.aq-status')).toHaveClass('is-offline');
    expect(screen.getByRole('button', { name: /^Live Q&A, Server busy, reconnecting…,/ })).toBeInTheDocument();
  });
});

describe('leave animation', () => {
  it('sends set-status 650 ms after "Mark answered", once, even if the item is gone', () => {
    vi.useFakeTimers();
    mount(snapshot({ questions: [question('a', 0), question('b', 1)] }));
    const action = screen.getByRole('button', { name: 'Mark answered: Question a', hidden: true });
    fireEvent.click(action);
    expect(action.textContent).toBe('Answered');
    expect(liveItems()[0]).toHaveClass('is-done');
    fireEvent.click(action);
    act(() => vi.advanceTimersByTime(350));
    expect(liveItems()[0]).toHaveClass('is-leaving');
    expect(liveItems()[0].style.height).toBe('0px');
    update({ questions: [question('b', 1)] });
    act(() => vi.advanceTimersByTime(299));
    expect(sent).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(sent).toEqual([{ type: 'set-status', id: 'a', status: 'answered' }]);
    act(() => vi.advanceTimersByTime(5000));
    expect(sent).toHaveLength(1);
  });

  it('reopens an answered question with status "active"', () => {
    vi.useFakeTimers();
    mount(snapshot({ questions: [question('a', 0, { status: 'answered' })] }));
    fireEvent.click(screen.getByRole('tab', { name: /Answered/, hidden: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Reopen: Question a', hidden: true }));
    expect(screen.getByText('Reopened')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(650));
    expect(sent).toEqual([{ type: 'set-status', id: 'a', status: 'active' }]);
  });
});

describe('hide and show again', () => {
  it('hides with the same leave, offers Undo for 5 s, and shows the hidden group folded with its count', () => {
    vi.useFakeTimers();
    mount(snapshot({ questions: [question('a', 0), question('b', 1)] }));
    const hide = screen.getByRole('button', { name: 'Hide: Question a', hidden: true });
    fireEvent.click(hide);
    expect(hide.textContent).toBe('Hidden');
    expect(liveItems()[0]).toHaveClass('is-hiding');
    // the other action of the same item is out of reach while it leaves
    expect(screen.getByRole('button', { name: 'Mark answered: Question a', hidden: true })).toBeDisabled();
    act(() => vi.advanceTimersByTime(650));
    expect(sent).toEqual([{ type: 'set-status', id: 'a', status: 'hidden' }]);
    update({ questions: [question('a', 0, { status: 'hidden' }), question('b', 1)] });
    expect(liveItems()).toHaveLength(1);
    const undo = screen.getByRole('button', { name: 'Undo', hidden: true });
    expect(undo.closest('[role="status"]')).toHaveTextContent('Question hidden. Undo');
    const toggle = screen.getByRole('button', { name: 'Hidden 1', hidden: true });
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    expect(screen.queryByRole('button', { name: 'Show again: Question a', hidden: true })).toBeNull();
    fireEvent.click(undo);
    expect(sent.at(-1)).toEqual({ type: 'show', id: 'a' });
    expect(screen.queryByRole('button', { name: 'Undo', hidden: true })).toBeNull();
  });

  it('lets Undo go after 5 s and shows a hidden answered question again from the unfolded group', () => {
    vi.useFakeTimers();
    mount(snapshot({ questions: [question('a', 0, { status: 'answered', answered_at: new Date().toISOString() })] }));
    fireEvent.click(screen.getByRole('tab', { name: /Answered/, hidden: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Hide: Question a', hidden: true }));
    act(() => vi.advanceTimersByTime(650));
    expect(sent).toEqual([{ type: 'set-status', id: 'a', status: 'hidden' }]);
    act(() => vi.advanceTimersByTime(4999));
    expect(screen.getByRole('button', { name: 'Undo', hidden: true })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('button', { name: 'Undo', hidden: true })).toBeNull();
    update({ questions: [question('a', 0, { status: 'hidden', answered_at: new Date().toISOString() })] });
    fireEvent.click(screen.getByRole('button', { name: 'Hidden 1', hidden: true }));
    fireEvent.click(screen.getByRole('button', { name: 'Show again: Question a', hidden: true }));
    expect(sent.at(-1)).toEqual({ type: 'show', id: 'a' });
  });

  it.each([
    ['a live', {}],
    ['an answered', { status: 'answered' as const, answered_at: '2025-03-03T09:50:00.000Z' }],
  ])('pauses the student of %s question from its "More actions" menu, by keyboard, without Undo', (tab, fields) => {
    vi.useFakeTimers();
    mount(snapshot({ questions: [question('a', 0, fields), question('b', 1, fields)] }));
    if (tab === 'an answered') fireEvent.click(screen.getByRole('tab', { name: /Answered/, hidden: true }));
    const more = screen.getByRole('button', { name: 'More actions: Question a', hidden: true });
    expect(more).toHaveAttribute('aria-haspopup', 'menu');
    fireEvent.click(more);
    expect(more).toHaveAttribute('aria-expanded', 'true');
    const item = screen.getByRole('menuitem', { name: 'Pause this student: Question a', hidden: true });
    expect(item).toHaveTextContent('Pause this student');
    expect(item).toHaveFocus();
    fireEvent.keyDown(item, { key: 'Escape' });
    expect(screen.queryByRole('menu', { name: 'More actions: Question a', hidden: true })).toBeNull();
    expect(more).toHaveFocus();
    expect(more).toHaveAttribute('aria-expanded', 'false');

    fireEvent.click(more);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Pause this student: Question a', hidden: true }));
    expect(screen.queryByRole('menu', { name: 'More actions: Question a', hidden: true })).toBeNull();
    expect(document.querySelector('[data-id="a"]')).toHaveClass('is-hiding');
    expect(screen.getByRole('button', { name: 'Hide: Question a', hidden: true })).toBeDisabled();
    expect(more).toBeDisabled();
    expect(sent).toEqual([]);
    act(() => vi.advanceTimersByTime(650));
    expect(sent).toEqual([{ type: 'pause-student', id: 'a' }]);
    // a pause is undone with "Resume" in the control window, not with the hide's Undo
    expect(screen.queryByRole('button', { name: 'Undo', hidden: true })).toBeNull();
    expect(screen.getByRole('button', { name: 'More actions: Question b', hidden: true })).toBeEnabled();
  });

  it.each([
    [0, null],
    [1, '1 to review'],
    [3, '3 to review'],
  ])('says only how many wait for review (%i)', (pendingCount, text) => {
    mount(snapshot({ questions: [question('a', 0)], pendingCount }));
    const count = document.querySelector('.aq-review-count');
    expect(count?.textContent ?? null).toBe(text);
  });
});

describe('dialogs', () => {
  it('Escape closes the end dialog and the join screen but never the panel', () => {
    mount(snapshot());
    fireEvent.click(screen.getByRole('button', { name: /Open the live questions/ }));
    expect(isOpen()).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'End session' }));
    const dialog = screen.getByRole('alertdialog', { name: 'End this session?' });
    expect(within(dialog).getByRole('button', { name: 'Cancel' })).toHaveFocus();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show the QR code and join code full screen' }));
    const join = screen.getByRole('dialog', { name: 'Join the Q&A' });
    expect(within(join).getByRole('button', { name: 'Close the join screen' })).toHaveFocus();
    expect(within(join).getByRole('img', { name: 'QR code for http://127.0.0.1:54321/s/ABC123' })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(isOpen()).toBe(true);
    expect(sent).toEqual([]);
  });

  it('closes on a backdrop click but not on a click inside; confirming ends the session and collapses', () => {
    mount(snapshot());
    fireEvent.click(screen.getByRole('button', { name: /Open the live questions/ }));
    fireEvent.click(screen.getByRole('button', { name: 'End session' }));
    fireEvent.click(screen.getByRole('alertdialog'));
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
    fireEvent.click(document.querySelector('.aq-scrim')!);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'End session' }));
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'End session' }));
    expect(sent).toEqual([{ type: 'end-session' }]);
    expect(isOpen()).toBe(false);
  });
});

describe('phone remote', () => {
  const four = [question('a', 0), question('b', 1), question('c', 2), question('d', 3)];

  it('applies each command once, only when newer than the layer, and only the latest of a batch', async () => {
    mount(
      snapshot({
        questions: four,
        remote: { url: null, creating: false, error: null, last: { seq: 3, command: 'open' } },
      }),
    );
    await flush();
    expect(isOpen()).toBe(false);
    expect(document.querySelector('.aq-remote-hint')).toBeNull();
    expect(localStorage.getItem('quillora-prototypes.remote-hint-seen')).toBe('1');
    update(remote(4, 'down'));
    await flush();
    expect(isOpen()).toBe(true);
    expect(selectedIndex()).toBe(0);
    update({ questions: [...four] });
    await flush();
    expect(selectedIndex()).toBe(0);
    // seq 5 and seq 6 ("down" both) arrive between two Snapshots: one move only
    update(remote(6, 'down'));
    await flush();
    expect(selectedIndex()).toBe(1);
    update(remote(6, 'down'));
    await flush();
    expect(selectedIndex()).toBe(1);
  });

  it('moves with "up" and "down" within the list and answers the selected question', async () => {
    vi.useFakeTimers();
    mount(snapshot({ questions: four }));
    let seq = 0;
    const command = async (c: RemoteCommand) => {
      update(remote(++seq, c));
      await flush();
    };
    await command('up');
    expect(selectedIndex()).toBe(3);
    await command('up');
    await command('up');
    await command('up');
    await command('up');
    expect(selectedIndex()).toBe(0);
    await command('down');
    expect(selectedIndex()).toBe(1);
    await command('answer');
    expect(liveItems()[1]).toHaveClass('is-done');
    expect(selectedIndex()).toBe(2);
    act(() => vi.advanceTimersByTime(650));
    expect(sent).toEqual([{ type: 'set-status', id: 'b', status: 'answered' }]);
    update({ questions: [four[0], four[2], four[3]] });
    await flush();
    expect(selectedIndex()).toBe(1);
    // answering the newest moves the selection to the next older one
    await command('down');
    await command('answer');
    expect(selectedIndex()).toBe(1);
  });

  it('hides the selected question from the phone and moves on, as "answer" does', async () => {
    vi.useFakeTimers();
    mount(snapshot({ questions: four }));
    update(remote(1, 'down'));
    await flush();
    update(remote(2, 'down'));
    await flush();
    update(remote(3, 'hide'));
    await flush();
    expect(liveItems()[1]).toHaveClass('is-hiding');
    expect(selectedIndex()).toBe(2);
    act(() => vi.advanceTimersByTime(650));
    expect(sent).toContainEqual({ type: 'set-status', id: 'b', status: 'hidden' });
  });

  it('selects nothing in an empty list, leaves nothing after answering the only question, and ignores "answer" on the Answered tab', async () => {
    mount(snapshot({ questions: [] }));
    update(remote(1, 'down'));
    await flush();
    expect(isOpen()).toBe(true);
    update({ questions: [question('x', 0)], ...remote(2, 'down') });
    await flush();
    expect(selectedIndex()).toBe(0);
    fireEvent.click(screen.getByRole('tab', { name: /Answered/ }));
    update(remote(3, 'answer'));
    await flush();
    fireEvent.click(screen.getByRole('tab', { name: /Live/ }));
    await flush();
    expect(liveItems()[0]).not.toHaveClass('is-done');
    expect(selectedIndex()).toBe(0);
    update(remote(4, 'answer'));
    await flush();
    expect(liveItems()[0]).toHaveClass('is-done');
    expect(selectedIndex()).toBe(-1);
  });

  it('clears a selection that leaves the open list', async () => {
    mount(snapshot({ questions: four }));
    update(remote(1, 'down'));
    await flush();
    expect(selectedIndex()).toBe(0);
    update({ questions: four.slice(1) });
    await flush();
    expect(selectedIndex()).toBe(-1);
    update({ questions: four });
    await flush();
    expect(selectedIndex()).toBe(-1);
  });

  it('"close" closes the remote dialog and the panel; the dialog asks for a remote once per opening', async () => {
    mount(snapshot());
    act(() => openRemoteDialog());
    expect(screen.getByRole('dialog', { name: 'Phone remote' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Done' })).toHaveFocus();
    expect(screen.getByText('Creating the remote…')).toBeInTheDocument();
    expect(sent).toEqual([{ type: 'create-remote' }]);
    expect(localStorage.getItem('quillora-prototypes.remote-hint-seen')).toBe('1');
    update({ remote: { url: null, creating: true, error: null, last: null } });
    update({ remote: { url: null, creating: false, error: 'Could not create the remote. Network error', last: null } });
    expect(sent).toHaveLength(1);
    expect(screen.getByText('Could not create the remote. Network error')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(sent).toHaveLength(2);
    update({ remote: { url: 'http://127.0.0.1:54321/r/abc', creating: false, error: null, last: null } });
    expect(screen.getByRole('img', { name: 'QR code for http://127.0.0.1:54321/r/abc' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /Open the live questions/ }));
    update(remote(1, 'close'));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(isOpen()).toBe(false);
  });

  it('hides the hint for good with its close button, and shows it when nothing is stored', () => {
    mount(snapshot());
    fireEvent.click(screen.getByRole('button', { name: 'Hide this tip', hidden: true }));
    expect(document.querySelector('.aq-remote-hint')).toBeNull();
    expect(localStorage.getItem('quillora-prototypes.remote-hint-seen')).toBe('1');
    cleanup();
    mount(snapshot());
    expect(document.querySelector('.aq-remote-hint')).toBeNull();
  });
});

describe('poll section', () => {
  it('auto-opens for a new poll, keeps a poll seen open until "Hide", and shows the next one', () => {
    mount(snapshot());
    expect(document.querySelector('.aq-pp')).toBeNull();
    update({ poll: { poll: poll('p1', 'open', [1, 0]), busy: false, error: null } });
    expect(isOpen()).toBe(true);
    expect(screen.getByRole('region', { name: 'Poll' })).toHaveTextContent('Live poll1 voteClose poll');
    fireEvent.click(screen.getByRole('button', { name: 'Close poll' }));
    expect(sent).toEqual([{ type: 'close-poll' }]);
    update({ poll: { poll: poll('p1', 'closed', [3, 3, 1]), busy: false, error: null } });
    const section = screen.getByRole('region', { name: 'Poll' });
    expect(section).toHaveClass('is-closed');
    expect(Array.from(section.querySelectorAll('.aq-pp-bar')).map((b) => b.classList.contains('is-top'))).toEqual([
      true,
      true,
      false,
    ]);
    expect(Array.from(section.querySelectorAll('.aq-pp-num')).map((n) => n.textContent)).toEqual(['43%', '43%', '14%']);
    fireEvent.click(screen.getByRole('button', { name: 'Hide' }));
    expect(screen.queryByRole('region', { name: 'Poll' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Close the questions' }));
    update({ poll: { poll: poll('p2', 'open', [0, 0]), busy: true, error: 'Poll not found.' } });
    expect(isOpen()).toBe(true);
    expect(screen.getByRole('button', { name: 'Close poll' })).toBeDisabled();
    expect(screen.getByText('Poll not found.')).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Poll' })).toHaveTextContent('0 votes');
    // the slot sits right after the head
    expect(document.querySelector('.aq-head')!.nextElementSibling).toHaveClass('aq-pp-slot');
  });

  it('hides a quiz from the projector until it is revealed, then marks the correct option', () => {
    mount(snapshot());
    const quiz = { ...poll('q1', 'open', []), options: ['3', '4'], total: 6, quiz: true, revealed: false };
    update({ poll: { poll: quiz, busy: false, error: null } });
    const section = screen.getByRole('region', { name: 'Poll' });
    expect(section).toHaveTextContent('Live quiz6 votes');
    expect(section.querySelector('.aq-pp-bar')).toBeNull();
    expect(section).toHaveTextContent('The results show when the teacher reveals the answer.');
    expect(section).not.toHaveTextContent('4');
    update({
      poll: {
        poll: { ...quiz, status: 'closed', revealed: true, counts: [2, 4], correct: [1] },
        busy: false,
        error: null,
      },
    });
    const bars = Array.from(screen.getByRole('region', { name: 'Poll' }).querySelectorAll('.aq-pp-bar'));
    expect(bars.map((b) => [b.textContent, b.classList.contains('is-correct')])).toEqual([
      ['333%', false],
      ['✓ 467%', true],
    ]);
  });

  it('draws an open-text poll as a cloud with a ranked list beside it', () => {
    mount(snapshot());
    const text = {
      ...poll('t1', 'open', []),
      options: [],
      kind: 'text' as const,
      total: 5,
      answers: [
        { text: 'Mitochondria', count: 3, lang: 'en' },
        { text: 'the nucleus', count: 2, lang: 'en' },
      ],
    };
    update({ poll: { poll: text, busy: false, error: null } });
    const section = screen.getByRole('region', { name: 'Poll' });
    expect(section).toHaveTextContent('Live poll5 answers');
    expect(Array.from(section.querySelectorAll('.aq-cloud-word')).map((w) => w.className)).toEqual([
      'aq-cloud-word is-w5',
      'aq-cloud-word is-w1',
    ]);
    const list = within(section).getByRole('list', { name: 'Answers, most given first' });
    expect(
      within(list)
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual(['mitochondria3', 'nucleus2']);
  });

  it('does not open for a poll already open at creation, and never shows a poll closed before it', () => {
    mount(snapshot({ poll: { poll: poll('p1', 'open'), busy: false, error: null } }));
    expect(isOpen()).toBe(false);
    expect(screen.getByRole('region', { name: 'Poll', hidden: true })).toBeInTheDocument();
    cleanup();
    mount(snapshot({ poll: { poll: poll('p0', 'closed'), busy: false, error: null } }));
    expect(screen.queryByRole('region', { name: 'Poll', hidden: true })).toBeNull();
  });
});

describe('stored preferences', () => {
  it.each([
    [{ 'panel-width': '1000', 'question-size': '2.5' }, '440px', '1'],
    [{ 'panel-width': 'wide', 'question-size': '-1' }, '440px', '1'],
    [{ 'panel-width': '900', 'question-size': '8' }, '900px', '1'],
    [{ 'panel-width': '300', 'question-size': '0' }, '300px', '0.8'],
  ])('reads %j as width %s and text factor %s', (stored, width, factor) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(`quillora-prototypes.${k}`, v);
    mount(snapshot());
    expect(container().style.getPropertyValue('--aq-panel-w')).toBe(width);
    expect(container().style.getPropertyValue('--aq-q-scale')).toBe(factor);
  });

  it('steps the text size within its range and stores it', () => {
    localStorage.setItem('quillora-prototypes.question-size', '1');
    mount(snapshot());
    const smaller = screen.getByRole('button', { name: 'Make the questions smaller', hidden: true });
    fireEvent.click(smaller);
    expect(smaller).toBeDisabled();
    expect(localStorage.getItem('quillora-prototypes.question-size')).toBe('0');
    const bigger = screen.getByRole('button', { name: 'Make the questions bigger', hidden: true });
    for (let i = 0; i < 9; i++) fireEvent.click(bigger);
    expect(bigger).toBeDisabled();
    expect(container().style.getPropertyValue('--aq-q-scale')).toBe('2');
  });

  it('swaps the side, forgetting the card position', () => {
    localStorage.setItem('quillora-prototypes.widget-pos', '{"x":100,"y":100}');
    mount(snapshot());
    expect(container()).toHaveClass('aq-widget-moved');
    fireEvent.click(
      screen.getByRole('button', { name: 'Move the panel to the left side of the screen', hidden: true }),
    );
    expect(container()).toHaveClass('aq-side-left');
    expect(container()).not.toHaveClass('aq-widget-moved');
    expect(localStorage.getItem('quillora-prototypes.widget-pos')).toBeNull();
    expect(localStorage.getItem('quillora-prototypes.panel-side')).toBe('left');
    expect(
      screen.getByRole('button', { name: 'Move the panel to the right side of the screen', hidden: true }),
    ).toBeInTheDocument();
  });

  it('ignores a stored card position with a text coordinate', () => {
    localStorage.setItem('quillora-prototypes.widget-pos', '{"x":"100","y":100}');
    mount(snapshot());
    expect(container()).not.toHaveClass('aq-widget-moved');
  });

  it('flips auto-scroll and stores the speed', () => {
    localStorage.setItem('quillora-prototypes.autoscroll', 'off');
    mount(snapshot());
    const toggle = screen.getByRole('button', { name: /^Auto-scroll is off/, hidden: true });
    expect(toggle).toHaveAttribute('aria-pressed', 'false');
    fireEvent.click(toggle);
    expect(localStorage.getItem('quillora-prototypes.autoscroll')).toBe('on');
    expect(toggle).toHaveClass('is-on');
    fireEvent.click(screen.getByRole('menuitemradio', { name: /Very fast/, hidden: true }));
    expect(localStorage.getItem('quillora-prototypes.autoscroll-speed')).toBe('very-fast');
    expect(screen.getByRole('menuitemradio', { name: /Very fast/, hidden: true })).toHaveAttribute(
      'aria-checked',
      'true',
    );
  });
});

describe('close options', () => {
  it('arms "End session and quit" for 4 s, and sends end-and-quit on the second click', () => {
    vi.useFakeTimers();
    mount(snapshot());
    const menu = screen.getByRole('menu', { name: 'Close options', hidden: true });
    const danger = within(menu).getByRole('menuitem', { name: /End session and quit/, hidden: true });
    fireEvent.click(danger);
    expect(danger).toHaveClass('is-armed');
    expect(danger).toHaveTextContent('Click again to confirm');
    act(() => vi.advanceTimersByTime(3999));
    expect(danger).toHaveClass('is-armed');
    act(() => vi.advanceTimersByTime(1));
    expect(danger).not.toHaveClass('is-armed');
    expect(sent).toEqual([]);
    fireEvent.click(danger);
    fireEvent.click(danger);
    expect(sent).toEqual([{ type: 'end-and-quit' }]);
    fireEvent.pointerLeave(menu.parentElement!);
    expect(danger).not.toHaveClass('is-armed');
  });

  it('hides the panel and quits without ending the class', () => {
    mount(snapshot());
    fireEvent.click(screen.getByRole('button', { name: /Open the live questions/ }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Hide the panel/ }));
    expect(isOpen()).toBe(false);
    fireEvent.click(screen.getByRole('menuitem', { name: /Quit Quillora/, hidden: true }));
    expect(bridge.invoke).toHaveBeenCalledWith('quit_app');
    expect(sent).toEqual([]);
  });

  it('orders the head so that Tab goes from the close button into its menu', () => {
    mount(snapshot());
    const head = document.querySelector('.aq-head')!;
    expect(Array.from(head.children).map((el) => el.className.split(' ')[0])).toEqual([
      'aq-qr-tile',
      'aq-head-info',
      'aq-close',
      'aq-close-pop',
      'aq-swap',
      'aq-remote-btn',
      'aq-remote-hint',
    ]);
  });

  it('moves through the close options with the arrow keys and leaves them with Escape', () => {
    mount(snapshot());
    fireEvent.click(screen.getByRole('button', { name: /Open the live questions/ }));
    const menu = screen.getByRole('menu', { name: 'Close options' });
    const items = within(menu).getAllByRole('menuitem');
    items[0].focus();
    for (const [key, at] of [
      ['ArrowDown', 1],
      ['ArrowDown', 2],
      ['ArrowDown', 0],
      ['ArrowUp', 2],
      ['Home', 0],
      ['End', 2],
    ] as const) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(document.activeElement).toBe(items[at]);
    }
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close the questions' }));
  });
});

describe('screen reader announcements', () => {
  it('says politely what is new, not what was there, and throttles poll results', () => {
    vi.useFakeTimers();
    mount(snapshot({ questions: [question('a', 1)] }));
    const region = screen.getByRole('status');
    expect(region).toHaveAttribute('aria-live', 'polite');
    expect(region).toHaveTextContent(/^$/);
    update({ questions: [question('a', 1), question('b', 2)] });
    expect(region).toHaveTextContent('New question: Question b');
    update({ poll: { poll: poll('p', 'open', [1, 0]), busy: false, error: null } });
    update({ poll: { poll: poll('p', 'open', [1, 1]), busy: false, error: null } });
    expect(region).toHaveTextContent('New question: Question b');
    act(() => vi.advanceTimersByTime(5000));
    expect(region).toHaveTextContent('Live poll: Poll p? 2 votes. Option 1 50%, Option 2 50%.');
  });
});
