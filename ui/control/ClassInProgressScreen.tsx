import { useEffect, useRef, useState } from 'react';
import type { ClassSession, LabController } from '../lab/types';
import { formatClassCode, formatJoinAddress } from '../kit/formatters';
import { PlayIcon } from '../kit/icons';
import { Frame } from './Frame';
import { PollComposer } from './PollComposer';
import { QuitDialog } from './QuitDialog';
import { RemotePanel } from './RemotePanel';
import { cx, pluralWord } from './text';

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

export function ClassInProgressScreen({ lab, session, tip, closing, onShow, onStay, onQuit, onEndAndQuit }: ClassInProgressProps) {
  const { snapshot } = lab;
  const openCount = snapshot.questions.filter((question) => question.status === 'active').length;

  return (
    <Frame
      theme={snapshot.theme}
      tip={tip}
      after={closing && <QuitDialog onStay={onStay} onQuit={onQuit} onEndAndQuit={onEndAndQuit} />}
    >
      <h1 className="aq-pstart-title">Class in progress.</h1>
      <p className="aq-pstart-sub">
        Students join at <b>{formatJoinAddress(snapshot.studentWebUrl)}</b> with the code{' '}
        <b>{formatClassCode(session.code)}</b>.
        <br />
        {openCount} open {pluralWord(openCount, 'question')}.
      </p>
      {/* High on the screen so it is seen without scrolling; the region is always there so that screen readers announce it. */}
      <div className="aq-ip-alert" role="alert">
        {snapshot.error && (
          <button type="button" className="aq-pstart-error" onClick={() => lab.dismissError()}>
            {snapshot.error}
          </button>
        )}
      </div>
      <div className="aq-pstart-halo">
        <button type="button" className="aq-pstart-btn" onClick={onShow}>
          <PlayIcon />
          Show the Q&amp;A
        </button>
      </div>
      <RemotePanel lab={lab} />
      <PollComposer lab={lab} />
      <EndSessionButton onEnd={() => void lab.endSession()} />
    </Frame>
  );
}

/** Two clicks end the session; the first one only arms the button for a few seconds. */
function EndSessionButton({ onEnd }: { onEnd: () => void }) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  function click() {
    if (armed) {
      onEnd();
      return;
    }
    setArmed(true);
    timer.current = setTimeout(() => setArmed(false), END_ARM_MS);
  }

  return (
    <button type="button" className={cx('aq-ip-end', armed && 'is-armed')} onClick={click}>
      {armed ? 'Click again to end the session' : 'End session'}
    </button>
  );
}
