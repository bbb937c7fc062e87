import { useId, useState } from 'react';
import type { ClassSession, LabController } from '@quillora/model/types';
import { useTranslator } from '@quillora/model/i18n/react';
import { cx } from '../text';
import { fileNameOf } from './ReportButton';

type SaveState = { kind: 'idle' | 'busy' } | { kind: 'done'; path: string | null } | { kind: 'error'; text: string };

/**
 * "Download spreadsheet": the class's questions and polls as one CSV file.
 * Held-back questions (hidden, pending) are left out unless the teacher ticks the box.
 */
export function SpreadsheetButton({
  lab,
  session,
  compact = false,
  which,
}: {
  lab: LabController;
  session: ClassSession;
  compact?: boolean;
  /** Which class, for lists where every row has this button. */
  which?: string;
}) {
  const t = useTranslator();
  const [state, setState] = useState<SaveState>({ kind: 'idle' });
  const [includeHeld, setIncludeHeld] = useState(false);
  const id = useId();

  async function run() {
    setState({ kind: 'busy' });
    try {
      const data = await lab.loadClassExport(session.id);
      // the CSV writer is loaded only when a spreadsheet is made
      const { saveSpreadsheet } = await import('../../lab/spreadsheet');
      setState({ kind: 'done', path: await saveSpreadsheet(data, includeHeld) });
    } catch (error) {
      console.error('[spreadsheet]', error);
      const text = error instanceof Error && error.message ? error.message : '';
      setState({ kind: 'error', text });
    }
  }

  return (
    <div className={cx('aq-sheet', compact && 'is-compact')}>
      <button
        type="button"
        className={compact ? 'aq-ac-small' : 'aq-ac-btn'}
        disabled={state.kind === 'busy'}
        aria-label={which ? t.t('sheetButton.label', { which }) : undefined}
        onClick={() => void run()}
      >
        {t.t(state.kind === 'busy' ? 'report.preparing' : 'sheetButton.download')}
      </button>
      <label className="aq-sheet-held" htmlFor={`${id}-held`}>
        <input
          id={`${id}-held`}
          type="checkbox"
          checked={includeHeld}
          onChange={(event) => setIncludeHeld(event.target.checked)}
        />
        {t.t('sheetButton.held')}
      </label>
      {state.kind === 'done' && (
        <p className="aq-ac-note" role="status">
          {state.path ? t.t('report.savedIn', { file: fileNameOf(state.path) }) : t.t('report.savedFolder')}
        </p>
      )}
      {state.kind === 'error' && (
        <p className={cx('aq-ac-note', 'is-error')} role="alert">
          {state.text || t.t('sheetButton.failed')}
        </p>
      )}
    </div>
  );
}
