import { useEffect, useRef, useState } from 'react';
import type { LabController } from '@quillora/model/types';
import { SIGN_IN_FAILED } from '../lab/core';
import { appWindow, invoke, listen } from '../shell/bridge';
import { CLOSE_REQUESTED } from '../kit/events';
import { ClassInProgressScreen } from './ClassInProgressScreen';
import { IdleScreens } from './IdleScreens';
import type { LocalBackendStatus } from './localBackend';
import { useTranslator } from '@quillora/model/i18n/react';
import { desktopTip } from './text';

export const AUTH_FAILED_DESKTOP = SIGN_IN_FAILED;

function windowOp(operation: () => Promise<void>) {
  operation().catch((error: unknown) => console.error('[control]', error));
}

function quitApp() {
  invoke('quit_app').catch((error: unknown) => console.error('[control]', error));
}

/** The control window's screens around one lab controller. */
export function ControlView({
  lab,
  tip,
  backend = null,
}: {
  lab: LabController;
  tip?: string;
  /** The class database an installed host prepares, when it does. */
  backend?: LocalBackendStatus | null;
}) {
  const t = useTranslator();
  tip ??= desktopTip(true, t);
  const [showPast, setShowPast] = useState(false);
  const [closing, setClosing] = useState(false);
  const { session } = lab.snapshot;
  const active = session !== null;

  // The close listener lives for the whole window; it reads the session from here.
  const activeRef = useRef(active);
  activeRef.current = active;
  const hadSession = useRef(false);
  const ending = useRef(false);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    listen(CLOSE_REQUESTED, () => {
      if (!activeRef.current) quitApp();
      else setClosing(true);
    }).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      (error: unknown) => console.error('[control]', error),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  useEffect(() => {
    if (active) {
      hadSession.current = true;
      return;
    }
    if (!hadSession.current) return;
    hadSession.current = false;
    setShowPast(false);
    setClosing(false);
    appWindow
      .unminimize()
      .then(() => appWindow.setFocus())
      .catch((error: unknown) => console.error('[control]', error));
  }, [active]);

  async function start(): Promise<string | void> {
    if (lab.authFailed) return t.t('start.signInFailed');
    const message = await lab.startClass();
    if (message) return message === SIGN_IN_FAILED ? t.t('start.signInFailed') : message;
    windowOp(appWindow.minimize);
  }

  async function endAndQuit() {
    if (ending.current) return;
    ending.current = true;
    try {
      if (await lab.endSession()) quitApp();
      else setClosing(false);
    } finally {
      ending.current = false;
    }
  }

  if (session) {
    return (
      <ClassInProgressScreen
        lab={lab}
        session={session}
        tip={tip}
        closing={closing}
        onShow={() => {
          lab.showOverlay();
          windowOp(appWindow.minimize);
        }}
        onStay={() => setClosing(false)}
        onQuit={quitApp}
        onEndAndQuit={() => void endAndQuit()}
      />
    );
  }
  return (
    <IdleScreens
      lab={lab}
      tip={tip}
      showPast={showPast}
      setShowPast={setShowPast}
      onStart={start}
      signInText={t.t('start.signInFailed')}
      backend={backend}
    />
  );
}
