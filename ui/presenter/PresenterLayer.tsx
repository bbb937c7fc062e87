import '../styles/shared.css';
import '../styles/presenter.css';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ClassSession, LabCommand, Snapshot } from '@quillora/model/types';
import { inDesktopHost } from '../shell/bridge';
import { findAnchors, type Anchors } from './anchors';
import { AutoScroll } from './addons/AutoScroll';
import { CardDrag } from './addons/CardDrag';
import { CloseMenu } from './addons/CloseMenu';
import { LayoutControls } from './addons/LayoutControls';
import { PollSection } from './addons/PollSection';
import { Announcements } from './Announcements';
import { Card } from './Card';
import { OPEN_REMOTE_EVENT, RemoteView } from './RemoteView';
import { presenterScale } from './rules';
import { EMPTY_VIEW, presenterView, type PresenterView } from './stableView';

/** Opens the phone-remote dialog of the mounted layer. */
export function openRemoteDialog(): void {
  window.dispatchEvent(new Event(OPEN_REMOTE_EVENT));
}

function useScale(): number {
  const [scale, setScale] = useState(() => presenterScale(window.innerWidth, window.innerHeight));
  useEffect(() => {
    const onResize = () => setScale(presenterScale(window.innerWidth, window.innerHeight));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return scale;
}

const NO_ANCHORS: Anchors = { container: null, head: null, tabs: null };

export function PresenterLayer({
  snapshot,
  session,
  send,
}: {
  snapshot: Snapshot;
  session: ClassSession;
  send: (command: LabCommand) => void;
}) {
  const scale = useScale();
  const container = useRef<HTMLDivElement>(null);
  const [anchors, setAnchors] = useState<Anchors>(NO_ANCHORS);
  useLayoutEffect(() => setAnchors(findAnchors(container.current)), []);

  // Items hold on to `send`; a stable one lets them skip re-rendering.
  const sendNow = useRef(send);
  sendNow.current = send;
  const stableSend = useCallback((command: LabCommand) => sendNow.current(command), []);

  // Only identity depends on the previous view, never content, so reading it while rendering is safe.
  const previousView = useRef<PresenterView>(EMPTY_VIEW);
  const view = useMemo(
    () => presenterView(snapshot.questions, snapshot.reactions, previousView.current),
    [snapshot.questions, snapshot.reactions],
  );
  useEffect(() => {
    previousView.current = view;
  }, [view]);
  const { open, answered, hidden, openIds, reactions } = view;
  const ready = anchors.container !== null;
  const [remoteSelected, setRemoteSelected] = useState<string | null>(null);

  return (
    <>
      <Card
        snapshot={snapshot}
        open={open}
        answered={answered}
        hidden={hidden}
        reactions={reactions}
        session={session}
        send={stableSend}
        scale={scale}
        container={container}
        remoteSelected={remoteSelected}
      />
      {ready && (
        <>
          <PollSection anchors={anchors} poll={snapshot.poll} send={stableSend} />
          <LayoutControls anchors={anchors} scale={scale} />
          <CardDrag anchors={anchors} scale={scale} />
          <AutoScroll anchors={anchors} />
          {inDesktopHost && <CloseMenu anchors={anchors} send={stableSend} />}
          <RemoteView
            anchors={anchors}
            snapshot={snapshot}
            openIds={openIds}
            send={stableSend}
            onSelection={setRemoteSelected}
          />
          <Announcements anchors={anchors} open={open} poll={snapshot.poll.poll} />
        </>
      )}
    </>
  );
}
