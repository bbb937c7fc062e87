import { createRoot } from 'react-dom/client';
import type { ComponentType } from 'react';
import { inDesktopHost } from '../shell/bridge';
import { askStudentUrl, buildProfile, guardConfig, uiConfig, setStudentUrl } from './config';
import { chooseApp, isOverlayWindow, type AppName } from './route';
import { BlockedScreen } from './BlockedScreen';
import { startLanguage } from './language';

// Each application is its own module, so a window loads only what it renders:
// the overlay never pulls in the lab controller or the backend client.
const loaders: Record<AppName, () => Promise<ComponentType>> = {
  WebShell: () => import('../web/WebShell').then((m) => m.WebShell),
  OverlayApp: () => import('../presenter/OverlayApp').then((m) => m.OverlayApp),
  ControlApp: () => import('../control/ControlApp').then((m) => m.ControlApp),
};

async function start(): Promise<void> {
  const element = document.getElementById('root');
  if (!element) throw new Error('#root not found');
  const root = createRoot(element);
  const overlay = isOverlayWindow();
  if (overlay) document.documentElement.classList.add('overlay');
  // Before the first render, so no window flashes English first.
  await startLanguage();

  const { verdict } = guardConfig(uiConfig, buildProfile, null);
  if (!verdict.ok) {
    if (!overlay) root.render(<BlockedScreen reason={verdict.reason} />);
    return;
  }
  // Only now, with the backend address allowed, may the page ask it anything.
  // The overlay holds no connection: its addresses come with the Snapshots.
  if (!overlay && buildProfile.studentUrlFromBackend) {
    setStudentUrl(guardConfig(uiConfig, buildProfile, await askStudentUrl(uiConfig.supabaseUrl)).studentUrl);
  }
  const App = await loaders[chooseApp(inDesktopHost, overlay)]();
  root.render(<App />);
}

start().catch((error: unknown) => {
  console.error(error);
});
