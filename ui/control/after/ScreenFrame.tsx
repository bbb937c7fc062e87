import type { ReactNode } from 'react';
import type { LabController } from '@quillora/model/types';
import { Frame } from '../Frame';

export function ScreenFrame({ lab, tip, children }: { lab: LabController; tip: string; children: ReactNode }) {
  return (
    <Frame theme={lab.snapshot.theme} tip={tip}>
      {children}
    </Frame>
  );
}
