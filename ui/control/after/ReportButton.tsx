import { useState } from 'react';
import type { ClassSession, LabController } from '@quillora/model/types';
import { saveReport } from '../../lab/report';
import { cx } from '../text';

type ReportState = 'idle' | 'busy' | 'done' | 'error';

/** The last component of a saved path, whichever separator the system uses. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

interface ReportButtonProps {
  lab: LabController;
  session: ClassSession;
  big?: boolean;
}

export function ReportButton({ lab, session, big = false }: ReportButtonProps) {
  const [state, setState] = useState<ReportState>('idle');
  const [savedAt, setSavedAt] = useState<string | null>(null);

  async function run() {
    setState('busy');
    try {
      const [questions, polls] = await Promise.all([
        lab.loadQuestions(session.id),
        lab.loadClassPolls ? lab.loadClassPolls(session.id) : [],
      ]);
      const location = await saveReport(session, questions, undefined, polls);
      setSavedAt(location ?? null);
      setState('done');
    } catch (error) {
      console.error('[report]', error);
      setState('error');
    }
  }

  const label =
    state === 'busy'
      ? 'Preparing…'
      : state === 'done'
        ? 'Saved ✓'
        : state === 'error'
          ? 'Try again'
          : big
            ? 'Download PDF report'
            : 'PDF';

  const button = (
    <button
      type="button"
      className={big ? 'aq-ac-btn is-primary' : 'aq-ac-small'}
      disabled={state === 'busy'}
      onClick={() => void run()}
    >
      {label}
    </button>
  );
  if (!big) return button;

  return (
    <div className="aq-report">
      {button}
      {state === 'done' && (
        <p className="aq-ac-note" role="status">
          {savedAt ? `Saved in Downloads: ${fileNameOf(savedAt)}` : 'Saved in your Downloads folder.'}
        </p>
      )}
      {state === 'error' && (
        <p className={cx('aq-ac-note', 'is-error')} role="alert">
          Could not create the report. Check the connection and try again.
        </p>
      )}
    </div>
  );
}
