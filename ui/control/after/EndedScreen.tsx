import { useEffect, useState } from 'react';
import type { ClassSession, LabController } from '@quillora/model/types';
import { formatClassCode } from '../../kit/formatters';
import { countText } from '../text';
import { EmailReportForm } from './EmailReportForm';
import { ReportButton } from './ReportButton';
import { SpreadsheetButton } from './SpreadsheetButton';
import { DeleteClassDialog } from './DeleteClassDialog';
import { ScreenFrame } from './ScreenFrame';

interface EndedScreenProps {
  lab: LabController;
  session: ClassSession;
  tip: string;
  onNewClass: () => void;
  onPastClasses: () => void;
}

export function EndedScreen({ lab, session, tip, onNewClass, onPastClasses }: EndedScreenProps) {
  const [kept, setKept] = useState<number | null>(null);
  const [deleting, setDeleting] = useState(false);
  const { loadQuestions } = lab;

  useEffect(() => {
    let current = true;
    setKept(null);
    loadQuestions(session.id).then(
      (questions) => {
        if (current) setKept(questions.filter((question) => question.status !== 'hidden').length);
      },
      (error: unknown) => console.error('[ended]', error),
    );
    return () => {
      current = false;
    };
  }, [loadQuestions, session.id]);

  const saved = kept === null ? 'The questions are saved.' : `${countText(kept, 'question')} saved.`;

  return (
    <ScreenFrame lab={lab} tip={tip}>
      <h1 className="aq-pstart-title">Class ended.</h1>
      <p className="aq-pstart-sub">
        {saved} Code {formatClassCode(session.code)} no longer works for students.
      </p>
      <div className="aq-ac-actions">
        <ReportButton lab={lab} session={session} big />
      </div>
      <SpreadsheetButton lab={lab} session={session} />
      <div className="aq-ac-email">
        <p className="aq-ac-label">Or send it by email</p>
        <EmailReportForm session={session} />
      </div>
      <div className="aq-ac-row">
        <button type="button" className="aq-ac-btn" onClick={onNewClass}>
          Start a new class
        </button>
        <button type="button" className="aq-ac-btn is-ghost" onClick={onPastClasses}>
          Past classes
        </button>
        <button type="button" className="aq-ac-btn is-ghost is-danger" onClick={() => setDeleting(true)}>
          Delete class
        </button>
      </div>
      {deleting && (
        <DeleteClassDialog
          lab={lab}
          session={session}
          questions={kept}
          onCancel={() => setDeleting(false)}
          onDeleted={onNewClass}
        />
      )}
    </ScreenFrame>
  );
}
