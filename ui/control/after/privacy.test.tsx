import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { PastClass } from '@quillora/model/types';
import { classSession, deferred, fakeLab, question } from '../testing/fakeLab';
import { ClassInProgressScreen } from '../ClassInProgressScreen';
import { EndedScreen } from './EndedScreen';
import { PastClassesScreen } from './PastClassesScreen';

const day = (iso: string) =>
  new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' }).format(new Date(iso));

const row = (id: string, code: string, questions: number): PastClass => ({
  session: classSession({
    id,
    code,
    status: 'closed',
    created_at: '2025-03-03T09:05:00.000Z',
    closed_at: '2025-03-03T10:15:00.000Z',
    retention_days: 30,
    delete_after: '2025-04-02T10:15:00.000Z',
  }),
  questions,
  answered: 0,
  votes: 0,
});

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('deleting a past class', () => {
  it('says when each class will be deleted', async () => {
    render(
      <PastClassesScreen
        lab={fakeLab({ loadPastClasses: vi.fn(async () => [row('a', 'ABCDEF', 2)]) })}
        tip="t"
        onBack={() => {}}
      />,
    );
    const [item] = await screen.findAllByRole('listitem');
    expect(within(item).getByText(`Deleted on ${day('2025-04-02T10:15:00.000Z')}`)).toHaveClass('aq-past-gone');
  });

  it('names the class in the confirmation, deletes only on "Delete class" and takes the row away', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ loadPastClasses: vi.fn(async () => [row('a', 'ABCDEF', 3), row('b', 'GHJKMN', 1)]) });
    const done = deferred<void>();
    vi.mocked(lab.deleteClass).mockReturnValue(done.promise);
    render(<PastClassesScreen lab={lab} tip="t" onBack={() => {}} />);
    const [, second] = await screen.findAllByRole('listitem');
    await user.click(
      within(second).getByRole('button', { name: `Delete class of ${day('2025-03-03T09:05:00.000Z')}, code GHJ-KMN` }),
    );

    const dialog = screen.getByRole('alertdialog', { name: 'Delete this class?' });
    expect(dialog).toHaveAccessibleDescription(
      expect.stringContaining(`${day('2025-03-03T09:05:00.000Z')} · code GHJ-KMN · 1 question`),
    );
    expect(within(dialog).getByRole('button', { name: 'Keep the class' })).toHaveFocus();
    expect(lab.deleteClass).not.toHaveBeenCalled();

    await user.click(within(dialog).getByRole('button', { name: 'Delete class' }));
    expect(lab.deleteClass).toHaveBeenCalledWith('b');
    expect(within(dialog).getByRole('button', { name: 'Deleting…' })).toBeDisabled();
    await act(async () => done.resolve());
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getAllByRole('listitem').map((item) => item.querySelector('.aq-past-time')!.textContent)).toEqual([
      expect.stringContaining('ABC-DEF'),
    ]);
  });

  it('keeps the class and shows the error text when the deletion is refused', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ loadPastClasses: vi.fn(async () => [row('a', 'ABCDEF', 0)]) });
    vi.mocked(lab.deleteClass).mockRejectedValue(new Error("You don't have permission to do this."));
    render(<PastClassesScreen lab={lab} tip="t" onBack={() => {}} />);
    const [item] = await screen.findAllByRole('listitem');
    await user.click(within(item).getByRole('button', { name: /^Delete class of/ }));
    await user.click(screen.getByRole('button', { name: 'Delete class' }));
    expect(await screen.findByRole('alert')).toHaveTextContent("You don't have permission to do this.");
    expect(screen.getByRole('button', { name: 'Delete class' })).toBeEnabled();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
  });

  it('keeps Tab inside the confirmation', async () => {
    const user = userEvent.setup();
    render(
      <PastClassesScreen
        lab={fakeLab({ loadPastClasses: vi.fn(async () => [row('a', 'ABCDEF', 0)]) })}
        tip="t"
        onBack={() => {}}
      />,
    );
    await user.click(
      within((await screen.findAllByRole('listitem'))[0]).getByRole('button', { name: /^Delete class of/ }),
    );
    const keep = screen.getByRole('button', { name: 'Keep the class' });
    const remove = screen.getByRole('button', { name: 'Delete class' });
    await user.tab();
    expect(remove).toHaveFocus();
    await user.tab();
    expect(keep).toHaveFocus();
    await user.tab({ shift: true });
    expect(remove).toHaveFocus();
  });
});

describe('the retention setting', () => {
  it('shows the stored choice, saves a new one and reloads the delete dates', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ loadRetention: vi.fn(async () => 90) });
    render(<PastClassesScreen lab={lab} tip="t" onBack={() => {}} />);
    const select = await screen.findByRole('combobox', { name: 'Keep past classes for' });
    // the list of classes may be drawn before the stored choice has loaded
    await vi.waitFor(() => expect(select).toHaveValue('90'));
    expect(
      within(select)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['1 day', '7 days', '30 days', '90 days', '365 days']);
    expect(lab.loadPastClasses).toHaveBeenCalledTimes(1);
    await user.selectOptions(select, '7');
    expect(lab.saveRetention).toHaveBeenCalledWith(7);
    expect(select).toHaveValue('7');
    await vi.waitFor(() => expect(lab.loadPastClasses).toHaveBeenCalledTimes(2));
  });

  it('goes back to the stored choice and says why when saving fails', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({
      saveRetention: vi.fn(async () => Promise.reject(new Error('Choose 1, 7, 30, 90 or 365 days.'))),
    });
    render(<PastClassesScreen lab={lab} tip="t" onBack={() => {}} />);
    const select = await screen.findByRole('combobox', { name: 'Keep past classes for' });
    await vi.waitFor(() => expect(select).toHaveValue('30'));
    await user.selectOptions(select, '365');
    expect(await screen.findByRole('alert')).toHaveTextContent('Choose 1, 7, 30, 90 or 365 days.');
    expect(select).toHaveValue('30');
    expect(lab.loadPastClasses).toHaveBeenCalledTimes(1);
  });
});

describe('deleting from the after-class screen', () => {
  it('names the class with its question count and goes to the start screen once deleted', async () => {
    const user = userEvent.setup();
    const session = classSession({ code: 'PQRSTU', status: 'closed', closed_at: '2025-03-03T10:00:00.000Z' });
    const lab = fakeLab({ loadQuestions: vi.fn(async () => [question(), question(), question({ status: 'hidden' })]) });
    const onNewClass = vi.fn();
    render(<EndedScreen lab={lab} session={session} tip="t" onNewClass={onNewClass} onPastClasses={() => {}} />);
    await screen.findByText(/2 questions saved\./);
    await user.click(screen.getByRole('button', { name: 'Delete class' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Delete this class?' });
    expect(dialog).toHaveAccessibleDescription(expect.stringContaining('code PQR-STU · 2 questions'));
    await user.click(within(dialog).getByRole('button', { name: 'Delete class' }));
    expect(lab.deleteClass).toHaveBeenCalledWith(session.id);
    await vi.waitFor(() => expect(onNewClass).toHaveBeenCalledTimes(1));
  });
});

describe('ending and deleting a running class', () => {
  const running = classSession({ id: 'run', code: 'VWXYZ2', created_at: '2025-03-03T09:05:00.000Z' });
  const screenOf = (lab: ReturnType<typeof fakeLab>) =>
    render(
      <ClassInProgressScreen
        lab={lab}
        session={running}
        tip="t"
        closing={false}
        onShow={() => {}}
        onStay={() => {}}
        onQuit={() => {}}
        onEndAndQuit={() => {}}
      />,
    );

  it('names the class, leaves it running on "Keep the class", and ends and deletes it in one call', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({
      snapshot: {
        session: running,
        questions: [question(), question({ status: 'answered' }), question({ status: 'hidden' })],
      },
    });
    const done = deferred<void>();
    vi.mocked(lab.deleteClass).mockReturnValue(done.promise);
    screenOf(lab);

    await user.click(screen.getByRole('button', { name: 'End and delete' }));
    let dialog = screen.getByRole('alertdialog', { name: 'End and delete this class?' });
    expect(dialog).toHaveAccessibleDescription(
      expect.stringContaining(`${day('2025-03-03T09:05:00.000Z')} · code VWX-YZ2 · 2 questions`),
    );
    expect(dialog).toHaveAccessibleDescription(expect.stringContaining('The class ends for everyone now.'));
    expect(within(dialog).getByRole('button', { name: 'Keep the class' })).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(lab.deleteClass).not.toHaveBeenCalled();
    expect(lab.endSession).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'End and delete' }));
    dialog = screen.getByRole('alertdialog', { name: 'End and delete this class?' });
    await user.click(within(dialog).getByRole('button', { name: 'End and delete' }));
    expect(lab.deleteClass).toHaveBeenCalledWith('run', true);
    expect(lab.endSession).not.toHaveBeenCalled();
    expect(within(dialog).getByRole('button', { name: 'Deleting…' })).toBeDisabled();
    await act(async () => done.resolve());
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('keeps the class running and says why when the deletion is refused', async () => {
    const user = userEvent.setup();
    const lab = fakeLab({ snapshot: { session: running } });
    vi.mocked(lab.deleteClass).mockRejectedValue(new Error("You don't have permission to do this."));
    screenOf(lab);
    await user.click(screen.getByRole('button', { name: 'End and delete' }));
    await user.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'End and delete' }));
    expect(await within(screen.getByRole('alertdialog')).findByRole('alert')).toHaveTextContent(
      "You don't have permission to do this.",
    );
    expect(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'End and delete' })).toBeEnabled();
  });
});
