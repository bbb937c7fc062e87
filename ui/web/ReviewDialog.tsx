import type { LabController } from '@quillora/model/types';
import { ModerationPanel } from '../control/ModerationPanel';
import { useTranslator } from '@quillora/model/i18n/react';
import { TabDialog } from './TabDialog';

/** The browser shell's moderation: what the control window shows, in a dialog the teacher opens. */
export function ReviewDialog({ lab, onClose }: { lab: LabController; onClose: () => void }) {
  const t = useTranslator();
  return (
    <TabDialog label={t.t('moderation.title')} theme={lab.snapshot.theme} onClose={onClose}>
      <ModerationPanel lab={lab} />
    </TabDialog>
  );
}
