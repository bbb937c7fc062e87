// The page side of the desktop host. Outside the host every call rejects and
// `inDesktopHost` is false. (Body to be completed with the host's channel.)

declare global {
  interface Window {
    __QUILLORA_SHELL__?: { label: string };
  }
}

export interface PhysicalPosition { x: number; y: number }
export interface PhysicalSize { width: number; height: number }
export interface Monitor { name: string | null; position: PhysicalPosition; size: PhysicalSize; scaleFactor: number }

export const inDesktopHost: boolean =
  typeof window !== 'undefined' && typeof window.__QUILLORA_SHELL__ === 'object' && window.__QUILLORA_SHELL__ !== null;

export function windowLabel(): string | null {
  return inDesktopHost ? window.__QUILLORA_SHELL__!.label : null;
}

const notInHost = () => Promise.reject(new Error('not running inside the desktop host'));

export function invoke<T = unknown>(_command: string, _args?: Record<string, unknown>): Promise<T> {
  return notInHost();
}
export function listen<T = unknown>(_event: string, _handler: (payload: T) => void): Promise<() => void> {
  return notInHost();
}
export function emitTo(_label: string, _event: string, _payload?: unknown): Promise<void> {
  return notInHost();
}
export function cursorPosition(): Promise<PhysicalPosition> {
  return notInHost();
}

export const appWindow = {
  show: (): Promise<void> => notInHost(),
  hide: (): Promise<void> => notInHost(),
  minimize: (): Promise<void> => notInHost(),
  unminimize: (): Promise<void> => notInHost(),
  setFocus: (): Promise<void> => notInHost(),
  setAlwaysOnTop: (_on: boolean): Promise<void> => notInHost(),
  setIgnoreCursorEvents: (_ignore: boolean): Promise<void> => notInHost(),
  setPosition: (_p: PhysicalPosition): Promise<void> => notInHost(),
  setSize: (_s: PhysicalSize): Promise<void> => notInHost(),
  setVisibleOnAllWorkspaces: (_on: boolean): Promise<void> => notInHost(),
  outerPosition: (): Promise<PhysicalPosition> => notInHost(),
  outerSize: (): Promise<PhysicalSize> => notInHost(),
  scaleFactor: (): Promise<number> => notInHost(),
  isMinimized: (): Promise<boolean> => notInHost(),
  isVisible: (): Promise<boolean> => notInHost(),
  currentMonitor: (): Promise<Monitor | null> => notInHost(),
  primaryMonitor: (): Promise<Monitor | null> => notInHost(),
  close: (): Promise<void> => notInHost(),
  maximize: (): Promise<void> => notInHost(),
  setTitle: (_t: string): Promise<void> => notInHost(),
};
