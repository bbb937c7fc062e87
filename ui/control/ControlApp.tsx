import '../styles/shared.css';
import '../styles/screens.css';
import { useLabController } from '../lab/useLabController';
import { hostHasTray } from '../shell/bridge';
import { ControlView } from './ControlView';
import { useLocalBackend } from './localBackend';
import { useTranslator } from '@quillora/model/i18n/react';
import { desktopTip } from './text';

/** The control window: one lab controller for the window's whole life. */
export function ControlApp() {
  const t = useTranslator();
  return <ControlView lab={useLabController()} tip={desktopTip(hostHasTray(), t)} backend={useLocalBackend()} />;
}
