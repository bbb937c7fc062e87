import { useEffect, useRef, useState } from 'react';
import type { ClassSession, LabController } from '@quillora/model/types';
import { formatClassCode, formatJoinAddress } from '../kit/formatters';
import { PlayIcon } from '../kit/icons';
import { DeleteClassDialog } from './after/DeleteClassDialog';
import { Frame } from './Frame';
import { ModerationPanel } from './ModerationPanel';
import { PollComposer } from './PollComposer';
import { QuitDialog } from './QuitDialog';
import { RemotePanel } from './RemotePanel';
import { RepliesPanel } from './RepliesPanel';
import { SpreadsheetButton } from './after/SpreadsheetButton';
import { cx } from './text';
import { rich, useTranslator } from '@quillora/model/i18n/react';
import { END_BUTTON_LABELS, endButtonStep, type EndButtonEvent, type EndButtonState } from './endButton';

/** How long a first click on "End session" waits for the confirming one. */
export const END_ARM_MS = 4000;

interface ClassInProgressProps {
  lab: LabController;
  session: ClassSession;
  tip: string;
  closing: boolean;
  onShow: () => void;
  onStay: () => void;
  onQuit: () => void;
  onEndAndQuit: () => void;
}

export function ClassInProgressScreen({
  lab,
  session,
  tip,
  closing,
  onShow,
  onStay,
  onQuit,
  onEndAndQuit,
}: ClassInProgressProps) {
  const t = useTranslator();
  const { snapshot } = lab;
  const openCount = snapshot.questions.filter((question) => question.status === 'active').length;
  const [deleting, setDeleting] = useState(false);

  return (
    <Frame
      theme={snapshot.theme}
      tip={tip}
      after={
        closing ? (
          <QuitDialog onStay={onStay} onQuit={onQuit} onEndAndQuit={onEndAndQuit} />
        ) : (
          deleting && (
            <DeleteClassDialog
              lab={lab}
              session={session}
              questions={snapshot.questions.filter((question) => question.status !== 'hidden').length}
              running
              onCancel={() => setDeleting(false)}
              onDeleted={() => setDeleting(false)}
            />
          )
        )
      }
    >
      <h1 className="aq-pstart-title">{t.t('progress.title')}</h1>
      <p className="aq-pstart-sub">
        {rich(t, 'progress.join', {
          address: formatJoinAddress(snapshot.studentWebUrl),
          code: formatClassCode(session.code),
          b: (chunks) => <b>{chunks}</b>,
        })}
        <br />
        {t.t('progress.open', { count: openCount })}
      </p>
      {/* High on the screen so it is seen without scrolling; the region is always there so that screen readers announce it. */}
      <div className="aq-ip-alert" role="alert">
        {snapshot.error && (
          <button type="button" className="aq-pstart-error" onClick={() => lab.dismissError()}>
            {snapshot.error}
          </button>
        )}
      </div>
      {lab.reconnecting && (
        <p className="aq-pstart-sub" role="status">
          {t.t(snapshot.realtimeStatus === 'limited' ? 'status.limited' : 'status.reconnecting')}
        </p>
      )}
      <div className="aq-pstart-halo">
        <button type="button" className="aq-pstart-btn" onClick={onShow}>
          <PlayIcon />
          {t.t('progress.show')}
        </button>
      </div>
      <ModerationPanel lab={lab} />
      <RepliesPanel lab={lab} />
      <RemotePanel lab={lab} />
      <PollComposer lab={lab} />
      <SpreadsheetButton lab={lab} session={session} />
      <EndSessionButton onEnd={() => lab.endSession()} />
      <button type="button" className="aq-ip-end-delete" onClick={() => setDeleting(true)}>
        {t.t('progress.endDelete')}
      </button>
    </Frame>
  );
}

/** Two clicks end the session; the first one only arms the button for a few seconds. */
function EndSessionButton({ onEnd }: { onEnd: () => Promise<unknown> }) {
  const [state, setState] = useState<EndButtonState>('idle');
  const current = useRef<EndButtonState>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(timer.current);
    };
  }, []);

  // The ref moves at once, so a second event before the next render sees the new state.
  function step(event: EndButtonEvent) {
    const next = endButtonStep(current.current, event);
    current.current = next.state;
    setState(next.state);
    if (next.effect === 'arm') {
      clearTimeout(timer.current);
      timer.current = setTimeout(() => step('timeout'), END_ARM_MS);
    } else if (next.effect === 'end') {
      clearTimeout(timer.current);
      void onEnd().finally(() => {
        if (mounted.current) step('answered');
      });
    }
  }

  const t = useTranslator();
  const ending = state === 'ending';
  return (
    <button
      type="button"
      className={cx('aq-ip-end', state !== 'idle' && 'is-armed')}
      aria-disabled={ending || undefined}
      aria-busy={ending || undefined}
      onClick={() => step('click')}
    >
      {t.t(END_BUTTON_LABELS[state])}
    </button>
  );
}
