import type { FormEvent, ReactNode } from 'react';
import type { Theme } from '@quillora/model/types';
import { cx } from './text';

interface FrameProps {
  theme: Theme;
  tip: string;
  children: ReactNode;
  /** Given for screens that are one form (the start screen). */
  onSubmit?: (event: FormEvent<HTMLFormElement>) => void;
  after?: ReactNode;
}

/** The full-window teacher screen: brand line, centred main area, tip at the foot. */
export function Frame({ theme, tip, children, onSubmit, after }: FrameProps) {
  const className = cx('aq', 'aq-pstart', theme === 'light' && 'aq-light');
  const inner = (
    <>
      <div className="aq-pstart-brand">Quillora</div>
      <div className="aq-pstart-main">{children}</div>
      <p className="aq-pstart-tip">{tip}</p>
      {after}
    </>
  );
  return onSubmit ? (
    <form className={className} onSubmit={onSubmit} noValidate>
      {inner}
    </form>
  ) : (
    <div className={className}>{inner}</div>
  );
}
