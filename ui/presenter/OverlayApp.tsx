import { useCallback, useEffect, useRef, useState } from 'react';
import type { LabCommand, Snapshot } from '@quillora/model/types';
import { LAB_COMMAND, LAB_STATE, OVERLAY_READY } from '../kit/events';
import { appWindow, cursorPosition, emitTo, listen } from '../shell/bridge';
import { createOverlayDriver, type OverlayDriver } from './overlayDriver';
import { PresenterLayer } from './PresenterLayer';

let driver: OverlayDriver | null = null;
function overlayDriver(): OverlayDriver {
  driver ??= createOverlayDriver({
    win: appWindow,
    cursorPosition,
    isMac: navigator.userAgent.includes('Mac'),
    doc: document,
  });
  return driver;
}

const emitCommand = (command: LabCommand) => {
  emitTo('control', LAB_COMMAND, command).catch((error: unknown) => console.error('[layer]', error));
};

/** The overlay window's application: renders what the control window sends and drives the window. */
export function OverlayApp() {
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const shownBefore = useRef(false);
  const shown = snapshot !== null && snapshot.session !== null && snapshot.overlayVisible;

  useEffect(() => {
    // The window stays hidden until a Snapshot says otherwise.
    void overlayDriver().hide();
  }, []);

  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    listen<Snapshot>(LAB_STATE, (payload) => setSnapshot(payload)).then(
      (unlisten) => {
        if (gone) {
          unlisten();
          return;
        }
        stop = unlisten;
        emitCommand({ type: OVERLAY_READY });
      },
      (error: unknown) => console.error('[layer]', error),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  useEffect(() => {
    if (shown === shownBefore.current) return;
    shownBefore.current = shown;
    void (shown ? overlayDriver().show() : overlayDriver().hide());
  }, [shown]);

  const send = useCallback((command: LabCommand) => emitCommand(command), []);

  if (!snapshot?.session) return null;
  return <PresenterLayer key={snapshot.session.id} snapshot={snapshot} session={snapshot.session} send={send} />;
}
