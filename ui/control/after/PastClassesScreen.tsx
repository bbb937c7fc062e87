import { useCallback, useEffect, useState } from 'react';
import type { LabController, PastClass } from '@quillora/model/types';
import { formatClassCode } from '../../kit/formatters';
import { clockTime } from '@quillora/model/time';
import { useTranslator } from '@quillora/model/i18n/react';
import { cx, shortDate } from '../text';
import { EmailReportForm } from './EmailReportForm';
import { ReportButton } from './ReportButton';
import { SpreadsheetButton } from './SpreadsheetButton';
import { DeleteClassDialog } from './DeleteClassDialog';
import { RetentionSetting } from './RetentionSetting';
import { ScreenFrame } from './ScreenFrame';

interface PastClassesScreenProps {
  lab: LabController;
  tip: string;
  onBack: () => void;
}

export function PastClassesScreen({ lab, tip, onBack }: PastClassesScreenProps) {
  const t = useTranslator();
  const [classes, setClasses] = useState<PastClass[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [emailOpen, setEmailOpen] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<PastClass | null>(null);
  const [reloads, setReloads] = useState(0);
  const reload = useCallback(() => setReloads((n) => n + 1), []);
  const { loadPastClasses } = lab;

  useEffect(() => {
    let current = true;
    loadPastClasses().then(
      (rows) => {
        if (current) setClasses(rows);
      },
      (error: unknown) => {
        console.error('[past]', error);
        if (current) setFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [loadPastClasses, reloads]);

  let body;
  if (failed) body = <p className="aq-ac-note is-error">{t.t('past.failed')}</p>;
  else if (classes === null) body = <p className="aq-ac-note">{t.t('past.loading')}</p>;
  else if (classes.length === 0) body = <p className="aq-ac-note">{t.t('past.none')}</p>;
  else {
    body = (
      <ul className="aq-past-list">
        {classes.map((row) => (
          <PastClassItem
            key={row.session.id}
            lab={lab}
            row={row}
            emailOpen={emailOpen === row.session.id}
            onToggleEmail={() => setEmailOpen((open) => (open === row.session.id ? null : row.session.id))}
            onDelete={() => setDeleting(row)}
          />
        ))}
      </ul>
    );
  }

  return (
    <ScreenFrame lab={lab} tip={tip}>
      <div className="aq-past">
        <div className="aq-past-top">
          <h1 className="aq-pstart-title">{t.t('start.pastClasses')}</h1>
          <button type="button" className="aq-ac-btn is-ghost" onClick={onBack}>
            {t.t('past.back')}
          </button>
        </div>
        <p className="aq-pstart-sub">{t.t('past.sub')}</p>
        <RetentionSetting lab={lab} onSaved={reload} />
        {body}
      </div>
      {deleting && (
        <DeleteClassDialog
          lab={lab}
          session={deleting.session}
          questions={deleting.questions}
          onCancel={() => setDeleting(null)}
          onDeleted={() => {
            const gone = deleting.session.id;
            setDeleting(null);
            setClasses((rows) => rows && rows.filter((row) => row.session.id !== gone));
          }}
        />
      )}
    </ScreenFrame>
  );
}

interface PastClassItemProps {
  lab: LabController;
  row: PastClass;
  emailOpen: boolean;
  onToggleEmail: () => void;
  onDelete: () => void;
}

function PastClassItem({ lab, row, emailOpen, onToggleEmail, onDelete }: PastClassItemProps) {
  const t = useTranslator();
  const { session } = row;
  const times = session.closed_at
    ? `${clockTime(session.created_at)}–${clockTime(session.closed_at)}`
    : clockTime(session.created_at);
  return (
    <li className="aq-past-item">
      <div className="aq-past-when">
        <b className="aq-past-date">{shortDate(session.created_at, t.locale)}</b>
        <span className="aq-past-time">
          {times} · {formatClassCode(session.code)}
        </span>
        {session.delete_after && (
          <span className="aq-past-gone">
            {t.t('past.deletedOn', { date: shortDate(session.delete_after, t.locale) })}
          </span>
        )}
      </div>
      <div className="aq-past-nums">
        {t.t('past.counts', { questions: row.questions, answered: row.answered, votes: row.votes })}
      </div>
      <div className="aq-past-btns">
        <ReportButton lab={lab} session={session} />
        <button
          type="button"
          className={cx('aq-ac-small', 'is-quiet', emailOpen && 'is-on')}
          aria-expanded={emailOpen}
          onClick={onToggleEmail}
        >
          {t.t('past.email')}
        </button>
        <button
          type="button"
          className="aq-ac-small is-quiet is-danger"
          aria-label={t.t('past.deleteLabel', {
            date: shortDate(session.created_at, t.locale),
            code: formatClassCode(session.code),
          })}
          onClick={onDelete}
        >
          {t.t('ended.delete')}
        </button>
      </div>
      <SpreadsheetButton
        lab={lab}
        session={session}
        compact
        which={`class of ${shortDate(session.created_at)}, code ${formatClassCode(session.code)}`}
      />
      {emailOpen && (
        <div className="aq-past-email">
          <EmailReportForm session={session} compact autoFocus />
        </div>
      )}
    </li>
  );
}
