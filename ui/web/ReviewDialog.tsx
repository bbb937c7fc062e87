import type { LabController } from '@quillora/model/types';
import { ModerationPanel } from '../control/ModerationPanel';
import { TabDialog } from './TabDialog';

/** The browser shell's moderation: what the control window shows, in a dialog the teacher opens. */
export function ReviewDialog({ lab, onClose }: { lab: LabController; onClose: () => void }) {
  return (
    <TabDialog label="Moderation" theme={lab.snapshot.theme} onClose={onClose}>
      <ModerationPanel lab={lab} />
    </TabDialog>
  );
}
