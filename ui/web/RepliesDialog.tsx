import type { ClassSession, LabController } from '@quillora/model/types';
import { RepliesPanel } from '../control/RepliesPanel';
import { SpreadsheetButton } from '../control/after/SpreadsheetButton';
import { useTranslator } from '@quillora/model/i18n/react';
import { TabDialog } from './TabDialog';

/** The browser shell's replies and the running class's spreadsheet, in a dialog the teacher opens. */
export function RepliesDialog({
  lab,
  session,
  onClose,
}: {
  lab: LabController;
  session: ClassSession;
  onClose: () => void;
}) {
  const t = useTranslator();
  return (
    <TabDialog label={t.t('replies.title')} theme={lab.snapshot.theme} onClose={onClose}>
      <RepliesPanel lab={lab} />
      <SpreadsheetButton lab={lab} session={session} />
    </TabDialog>
  );
}
