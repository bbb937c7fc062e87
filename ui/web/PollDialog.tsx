import type { LabController } from '@quillora/model/types';
import { PollComposer } from '../control/PollComposer';
import { useTranslator } from '@quillora/model/i18n/react';
import { TabDialog } from './TabDialog';

/** The poll composer over the tab. */
export function PollDialog({ lab, onClose }: { lab: LabController; onClose: () => void }) {
  const t = useTranslator();
  return (
    <TabDialog label={t.t('web.poll')} theme={lab.snapshot.theme} onClose={onClose}>
      <PollComposer lab={lab} onLaunched={onClose} />
    </TabDialog>
  );
}
