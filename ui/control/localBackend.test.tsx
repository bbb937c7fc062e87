import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { IdleScreens } from './IdleScreens';
import { PREPARING_DATABASE, type LocalBackendStatus } from './localBackend';
import { fakeLab } from './testing/fakeLab';

afterEach(cleanup);

const LOG_MESSAGE =
  'Quillora could not prepare the class database. What went wrong is in /home/t/.local/share/quillora/quillora.log.';

describe('the start screen while an installed host prepares its class database', () => {
  it.each([
    // Sign-in fails while the server is not up yet: that is no failure worth showing.
    {
      name: 'preparing',
      backend: { state: 'preparing' } as LocalBackendStatus,
      lab: { ready: false, authFailed: true },
      button: 'Starting…',
      disabled: true,
      status: PREPARING_DATABASE,
      alert: null,
    },
    {
      name: 'failed',
      backend: { state: 'failed', message: LOG_MESSAGE } as LocalBackendStatus,
      lab: { ready: false, authFailed: true },
      button: 'Start class',
      disabled: false,
      status: null,
      alert: LOG_MESSAGE,
    },
    {
      name: 'ready',
      backend: { state: 'ready' } as LocalBackendStatus,
      lab: { ready: true },
      button: 'Start class',
      disabled: false,
      status: null,
      alert: null,
    },
    {
      name: 'none of its own, sign-in failed',
      backend: { state: 'off' } as LocalBackendStatus,
      lab: { ready: false, authFailed: true },
      button: 'Start class',
      disabled: false,
      status: null,
      alert: 'sign-in text',
    },
  ])('$name', ({ backend, lab, button, disabled, status, alert }) => {
    render(
      <IdleScreens
        lab={fakeLab(lab)}
        tip="tip"
        showPast={false}
        setShowPast={() => {}}
        onStart={async () => undefined}
        signInText="sign-in text"
        backend={backend}
      />,
    );
    const start = screen.getByRole('button', { name: button });
    expect(start).toHaveProperty('disabled', disabled);
    if (status) expect(screen.getByRole('status')).toHaveTextContent(status);
    else expect(screen.queryByRole('status')).toBeNull();
    if (alert) expect(screen.getByRole('alert')).toHaveTextContent(alert);
    else expect(screen.queryByRole('alert')).toBeNull();
  });
});
