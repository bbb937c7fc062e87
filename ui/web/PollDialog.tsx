import type { LabController } from '@quillora/model/types';
import { PollComposer } from '../control/PollComposer';
import { TabDialog } from './TabDialog';

/** The poll composer over the tab. */
export function PollDialog({ lab, onClose }: { lab: LabController; onClose: () => void }) {
  return (
    <TabDialog label="Quick poll" theme={lab.snapshot.theme} onClose={onClose}>
      <PollComposer lab={lab} onLaunched={onClose} />
    </TabDialog>
  );
}
