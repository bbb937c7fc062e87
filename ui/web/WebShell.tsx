import '../styles/shared.css';
import '../styles/screens.css';
import '../styles/presenter.css';
import '../styles/browser.css';
import { useLabController } from '../lab/useLabController';
import { WebShellView } from './WebShellView';

export function WebShell() {
  return <WebShellView lab={useLabController()} />;
}
