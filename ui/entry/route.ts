import { inDesktopHost, windowLabel } from '../shell/bridge';

export type AppName = 'WebShell' | 'OverlayApp' | 'ControlApp';

/** True in the host's overlay window; the label is only read inside the host. */
export function isOverlayWindow(inHost = inDesktopHost, label: () => string | null = windowLabel): boolean {
  return inHost && label() === 'overlay';
}

export function chooseApp(inHost: boolean, overlay: boolean): AppName {
  if (!inHost) return 'WebShell';
  return overlay ? 'OverlayApp' : 'ControlApp';
}
