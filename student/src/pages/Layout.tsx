// The frame every page shares: the product word on top, the page's content below.
import type { ReactNode } from 'react';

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
    </div>
  );
}
