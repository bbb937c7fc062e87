import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StartScreen } from './StartScreen';
import { countText, shortcutTip } from './text';

afterEach(cleanup);

describe('StartScreen', () => {
  it.each([
    { theme: 'dark' as const, checked: false, on: 'Dark', next: 'light' },
    { theme: 'light' as const, checked: true, on: 'Light', next: 'dark' },
  ])('in the $theme theme the switch asks for $next', async ({ theme, checked, on, next }) => {
    const user = userEvent.setup();
    const onThemeChange = vi.fn();
    render(<StartScreen theme={theme} onThemeChange={onThemeChange} onStart={async () => undefined} tip="tip" />);
    const toggle = screen.getByRole('switch', { name: 'Light theme' });
    expect(toggle).toHaveAttribute('aria-checked', String(checked));
    expect(toggle.classList.contains('is-on')).toBe(checked);
    expect(screen.getByText(on)).toHaveClass('is-on');
    expect(document.querySelectorAll('.aq-theme-switch .is-on')).toHaveLength(checked ? 2 : 1);
    expect(document.querySelector('form')!.classList.contains('aq-light')).toBe(theme === 'light');
    await user.click(toggle);
    expect(onThemeChange).toHaveBeenCalledWith(next);
  });

  it('submits with the Enter key on the button', async () => {
    const user = userEvent.setup();
    const onStart = vi.fn(async () => undefined);
    render(<StartScreen onThemeChange={() => {}} onStart={onStart} tip="tip" />);
    screen.getByRole('button', { name: 'Start class' }).focus();
    await user.keyboard('{Enter}');
    expect(onStart).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('tip and counts', () => {
  it.each([
    [
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/102.0.5005.177',
      'Tip: Ctrl+Alt+A shows or hides the panel during class.',
    ],
    [
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Chrome/124',
      'Tip: Cmd+Option+A shows or hides the panel during class.',
    ],
  ])('names the chord for %s', (agent, tip) => {
    expect(shortcutTip(agent)).toBe(tip);
  });

  it.each([
    [0, '0 votes'],
    [1, '1 vote'],
    [2, '2 votes'],
  ])('%i → %s', (n, text) => {
    expect(countText(n, 'vote')).toBe(text);
  });
});
