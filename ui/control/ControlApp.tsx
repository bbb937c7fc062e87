import '../styles/shared.css';
import '../styles/screens.css';
import { useLabController } from '../lab/useLabController';
import { ControlView } from './ControlView';

/** The control window: one lab controller for the window's whole life. */
export function ControlApp() {
  return <ControlView lab={useLabController()} />;
}
