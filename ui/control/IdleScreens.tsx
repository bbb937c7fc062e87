import type { LabController } from '@quillora/model/types';
import { useTranslator } from '@quillora/model/i18n/react';
import { StartScreen } from './StartScreen';
import { PastClassesLink } from './PastClassesLink';
import { EndedScreen } from './after/EndedScreen';
import { PastClassesScreen } from './after/PastClassesScreen';
import { RoomSetting } from './RoomSetting';
import { startScreenBackend, type LocalBackendStatus } from './localBackend';

interface IdleScreensProps {
  lab: LabController;
  tip: string;
  showPast: boolean;
  setShowPast: (show: boolean) => void;
  onStart: () => Promise<string | void>;
  /** What this surface says when no user could be signed in. */
  signInText: string;
  /** The class database an installed host prepares, when it does. */
  backend?: LocalBackendStatus | null;
}

/** What a teacher sees without a running class: past classes, the ended class, or the start screen. */
export function IdleScreens({ lab, tip, showPast, setShowPast, onStart, signInText, backend }: IdleScreensProps) {
  const t = useTranslator();
  const { theme } = lab.snapshot;
  // While the database is prepared, sign-in failing is expected and not worth saying.
  const { preparing, failure } = startScreenBackend(backend ?? null);
  if (showPast) return <PastClassesScreen lab={lab} tip={tip} onBack={() => setShowPast(false)} />;
  if (lab.ended) {
    return (
      <EndedScreen
        lab={lab}
        session={lab.ended}
        tip={tip}
        onNewClass={() => lab.dismissEnded()}
        onPastClasses={() => {
          lab.dismissEnded();
          setShowPast(true);
        }}
      />
    );
  }
  return (
    <>
      <StartScreen
        theme={theme}
        onThemeChange={(next) => lab.setTheme(next)}
        onStart={onStart}
        tip={tip}
        waiting={preparing || (!lab.ready && !lab.authFailed)}
        notice={
          failure ?? (preparing ? null : lab.authFailed ? signInText : lab.reconnecting ? lab.snapshot.error : null)
        }
        status={preparing ? t.t('status.preparingDatabase') : lab.reconnecting ? t.t('status.reconnecting') : null}
        review={{ on: lab.moderation.review, onChange: (on) => void lab.setReview(on) }}
      />
      <PastClassesLink theme={theme} onClick={() => setShowPast(true)} />
      {backend?.owned && <RoomSetting backend={backend} />}
    </>
  );
}
