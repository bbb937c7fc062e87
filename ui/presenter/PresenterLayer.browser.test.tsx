import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { PresenterLayer } from './PresenterLayer';
import { snapshot } from './testSnapshot';

vi.mock('../shell/bridge', () => ({ inDesktopHost: false, invoke: vi.fn() }));
afterEach(cleanup);

it('has no close options in a browser tab: the close button only collapses the panel', () => {
  const s = snapshot();
  render(<PresenterLayer snapshot={s} session={s.session!} send={() => {}} />);
  expect(screen.queryByRole('menu', { name: 'Close options', hidden: true })).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: /Open the live questions/ }));
  fireEvent.click(screen.getByRole('button', { name: 'Close the questions' }));
  expect(document.querySelector('.aq-panel')).toHaveClass('is-closed');
});
