import { useRef, useState, type FormEvent } from 'react';
import type { Theme } from '@quillora/model/types';
import { PlayIcon } from '../kit/icons';
import { Frame } from './Frame';
import { REVIEW_LABEL, Switch } from './ModerationPanel';
import { cx } from './text';

export const START_FAILED = 'Could not start the class. Try again.';

interface StartScreenProps {
  theme?: Theme;
  onThemeChange: (theme: Theme) => void;
  onStart: () => Promise<string | void | undefined | null>;
  tip: string;
  /** The controller cannot start a class yet (sign-in or the restore has not answered). */
  waiting?: boolean;
  /** Said under the button while the screen has no message of its own. */
  notice?: string | null;
  /** How the link to the server stands, when that is worth saying. */
  status?: string | null;
  /** The review switch the next class starts with; absent where the screen offers none. */
  review?: { on: boolean; onChange: (on: boolean) => void };
}

export function StartScreen({
  theme = 'dark',
  onThemeChange,
  onStart,
  tip,
  waiting = false,
  notice = null,
  status = null,
  review,
}: StartScreenProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // The state flag only updates on the next render; the ref stops a second
  // submit that arrives before then.
  const running = useRef(false);

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (running.current) return;
    running.current = true;
    setError('');
    setBusy(true);
    try {
      const message = await onStart();
      if (message) setError(message);
    } catch (failure) {
      console.error(failure);
      setError(START_FAILED);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  return (
    <Frame theme={theme} tip={tip} onSubmit={submit}>
      <h1 className="aq-pstart-title">Ready when you are.</h1>
      <p className="aq-pstart-sub">Students join with a QR code. After class you get a report of all the questions.</p>
      <div className="aq-pstart-halo">
        <button type="submit" className="aq-pstart-btn" disabled={busy || waiting} aria-busy={busy || waiting}>
          <PlayIcon />
          {busy || waiting ? 'Starting…' : 'Start class'}
        </button>
      </div>
      {(error || notice) && (
        <p className="aq-pstart-error" role="alert">
          {error || notice}
        </p>
      )}
      {status && (
        <p className="aq-pstart-sub" role="status">
          {status}
        </p>
      )}
      {review && (
        <div className="aq-start-review">
          <Switch label={REVIEW_LABEL} on={review.on} onChange={review.onChange} />
        </div>
      )}
      <ThemeSwitch theme={theme} onThemeChange={onThemeChange} />
    </Frame>
  );
}

function ThemeSwitch({ theme, onThemeChange }: { theme: Theme; onThemeChange: (theme: Theme) => void }) {
  const light = theme === 'light';
  return (
    <div className="aq-theme-switch">
      <span className={cx(!light && 'is-on') || undefined}>Dark</span>
      <button
        type="button"
        role="switch"
        aria-checked={light}
        aria-label="Light theme"
        className={cx('aq-switch', light && 'is-on')}
        onClick={() => onThemeChange(light ? 'dark' : 'light')}
      >
        <span className="aq-knob" />
      </button>
      <span className={cx(light && 'is-on') || undefined}>Light</span>
    </div>
  );
}
