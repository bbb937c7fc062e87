import type { ClassSession, LabController } from '@quillora/model/types';
import { RepliesPanel } from '../control/RepliesPanel';
import { SpreadsheetButton } from '../control/after/SpreadsheetButton';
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
  return (
    <TabDialog label="Replies" theme={lab.snapshot.theme} onClose={onClose}>
      <RepliesPanel lab={lab} />
      <SpreadsheetButton lab={lab} session={session} />
    </TabDialog>
  );
}
