// The frame every page shares: the product word on top, the page's content, the language choice.
import type { ReactNode } from 'react';
import { LanguageSwitcher } from './LanguageSwitcher';

export function Layout({ aside, children }: { aside?: ReactNode; children: ReactNode }) {
  return (
    <div className="sq-page">
      <header className="sq-top">
        <a className="sq-brand" href="/join">
          Quillora
        </a>
        {aside}
      </header>
      <main className="sq-main">{children}</main>
      <footer className="sq-foot">
        <LanguageSwitcher />
      </footer>
    </div>
  );
}
