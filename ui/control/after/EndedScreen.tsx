import { useEffect, useState } from 'react';
import type { ClassSession, LabController } from '@quillora/model/types';
import { formatClassCode } from '../../kit/formatters';
import { useTranslator } from '@quillora/model/i18n/react';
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
  const t = useTranslator();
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

  const saved = kept === null ? t.t('ended.savedUnknown') : t.t('ended.saved', { count: kept });

  return (
    <ScreenFrame lab={lab} tip={tip}>
      <h1 className="aq-pstart-title">{t.t('ended.title')}</h1>
      <p className="aq-pstart-sub">{t.t('ended.sub', { saved, code: formatClassCode(session.code) })}</p>
      <div className="aq-ac-actions">
        <ReportButton lab={lab} session={session} big />
      </div>
      <SpreadsheetButton lab={lab} session={session} />
      <div className="aq-ac-email">
        <p className="aq-ac-label">{t.t('ended.email')}</p>
        <EmailReportForm session={session} />
      </div>
      <div className="aq-ac-row">
        <button type="button" className="aq-ac-btn" onClick={onNewClass}>
          {t.t('ended.newClass')}
        </button>
        <button type="button" className="aq-ac-btn is-ghost" onClick={onPastClasses}>
          {t.t('start.pastClasses')}
        </button>
        <button type="button" className="aq-ac-btn is-ghost is-danger" onClick={() => setDeleting(true)}>
          {t.t('ended.delete')}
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
