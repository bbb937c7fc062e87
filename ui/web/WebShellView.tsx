import { useEffect, useState } from 'react';
import type { LabController } from '@quillora/model/types';
import { useTranslator } from '@quillora/model/i18n/react';
import { TEACHER_ENGLISH } from '@quillora/model/i18n/teacherCatalogues';
import { SIGN_IN_FAILED } from '../lab/core';
import { PresenterLayer, openRemoteDialog } from '../presenter/PresenterLayer';
import { IdleScreens } from '../control/IdleScreens';
import { LiveSlide } from './LiveSlide';
import { PollDialog } from './PollDialog';
import { ReviewDialog } from './ReviewDialog';
import { RepliesDialog } from './RepliesDialog';

export const AUTH_FAILED_BROWSER = TEACHER_ENGLISH['web.authFailed'];

/** The browser tab's screens: the tab is the control screen and the projected one at once. */
export function WebShellView({ lab }: { lab: LabController }) {
  const t = useTranslator();
  const [showPast, setShowPast] = useState(false);
  const [pollDialog, setPollDialog] = useState(false);
  const [reviewDialog, setReviewDialog] = useState(false);
  const [repliesDialog, setRepliesDialog] = useState(false);
  const { snapshot } = lab;
  const { session } = snapshot;
  const running = session !== null;

  // A dialog left open when a class ends must not greet the next class.
  useEffect(() => {
    if (running) return;
    setPollDialog(false);
    setReviewDialog(false);
    setRepliesDialog(false);
  }, [running]);

  async function start(): Promise<string | void> {
    if (lab.authFailed) return t.t('web.authFailed');
    const message = await lab.startClass();
    return message === SIGN_IN_FAILED ? t.t('web.authFailed') : message;
  }

  if (session) {
    return (
      <>
        <LiveSlide
          session={session}
          theme={snapshot.theme}
          studentWebUrl={snapshot.studentWebUrl}
          pollOpen={snapshot.poll.poll?.status === 'open'}
          onRemote={openRemoteDialog}
          onPoll={() => setPollDialog(true)}
          pending={snapshot.pendingCount}
          onReview={() => setReviewDialog(true)}
          onReplies={() => setRepliesDialog(true)}
        />
        <PresenterLayer snapshot={snapshot} session={session} send={lab.dispatch} />
        {pollDialog && <PollDialog lab={lab} onClose={() => setPollDialog(false)} />}
        {reviewDialog && <ReviewDialog lab={lab} onClose={() => setReviewDialog(false)} />}
        {repliesDialog && <RepliesDialog lab={lab} session={session} onClose={() => setRepliesDialog(false)} />}
      </>
    );
  }
  return (
    <IdleScreens
      lab={lab}
      tip={t.t('tip.browser')}
      showPast={showPast}
      setShowPast={setShowPast}
      onStart={start}
      signInText={t.t('web.authFailed')}
    />
  );
}
