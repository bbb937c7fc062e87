import { useRef, useState, type FormEvent } from 'react';
import type { Theme } from '@quillora/model/types';
import { TEACHER_ENGLISH } from '@quillora/model/i18n/teacherCatalogues';
import { useTranslator } from '@quillora/model/i18n/react';
import { PlayIcon } from '../kit/icons';
import { Frame } from './Frame';
import { LanguageSetting } from './LanguageSetting';
import { Switch } from './ModerationPanel';
import { cx } from './text';

export const START_FAILED = TEACHER_ENGLISH['start.failed'];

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
  const t = useTranslator();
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
      setError(t.t('start.failed'));
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  return (
    <Frame theme={theme} tip={tip} onSubmit={submit}>
      <h1 className="aq-pstart-title">{t.t('start.title')}</h1>
      <p className="aq-pstart-sub">{t.t('start.sub')}</p>
      <div className="aq-pstart-halo">
        <button type="submit" className="aq-pstart-btn" disabled={busy || waiting} aria-busy={busy || waiting}>
          <PlayIcon />
          {t.t(busy || waiting ? 'start.starting' : 'start.button')}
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
          <Switch label={t.t('moderation.review')} on={review.on} onChange={review.onChange} />
        </div>
      )}
      <ThemeSwitch theme={theme} onThemeChange={onThemeChange} />
      <LanguageSetting />
    </Frame>
  );
}

function ThemeSwitch({ theme, onThemeChange }: { theme: Theme; onThemeChange: (theme: Theme) => void }) {
  const t = useTranslator();
  const light = theme === 'light';
  return (
    <div className="aq-theme-switch">
      <span className={cx(!light && 'is-on') || undefined}>{t.t('theme.dark')}</span>
      <button
        type="button"
        role="switch"
        aria-checked={light}
        aria-label={t.t('theme.lightLabel')}
        className={cx('aq-switch', light && 'is-on')}
        onClick={() => onThemeChange(light ? 'dark' : 'light')}
      >
        <span className="aq-knob" />
      </button>
      <span className={cx(light && 'is-on') || undefined}>{t.t('theme.light')}</span>
    </div>
  );
}
