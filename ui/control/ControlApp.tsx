import '../styles/shared.css';
import '../styles/screens.css';
import { useLabController } from '../lab/useLabController';
import { hostHasTray } from '../shell/bridge';
import { ControlView } from './ControlView';
import { useLocalBackend } from './localBackend';
import { desktopTip } from './text';

/** The control window: one lab controller for the window's whole life. */
export function ControlApp() {
  return <ControlView lab={useLabController()} tip={desktopTip(hostHasTray())} backend={useLocalBackend()} />;
}
