import type { Theme } from '@quillora/model/types';
import { useTranslator } from '@quillora/model/i18n/react';
import { cx } from './text';

/** The "Past classes" button laid over the start screen's top right corner. */
export function PastClassesLink({ theme, onClick }: { theme: Theme; onClick: () => void }) {
  const t = useTranslator();
  return (
    <button type="button" className={cx('aq-past-link', theme === 'light' && 'is-light')} onClick={onClick}>
      {t.t('start.pastClasses')}
    </button>
  );
}
