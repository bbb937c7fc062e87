// The teacher's card preferences in local storage: parsing with defaults, and
// the limits that keep the panel and the card on screen.
import { readStorage, STORAGE_PREFIX } from '../kit/storage';

export const PREF_KEYS = {
  panelWidth: `${STORAGE_PREFIX}.panel-width`,
  panelSide: `${STORAGE_PREFIX}.panel-side`,
  questionSize: `${STORAGE_PREFIX}.question-size`,
  widgetPos: `${STORAGE_PREFIX}.widget-pos`,
  autoscroll: `${STORAGE_PREFIX}.autoscroll`,
  autoscrollSpeed: `${STORAGE_PREFIX}.autoscroll-speed`,
  remoteHintSeen: `${STORAGE_PREFIX}.remote-hint-seen`,
} as const;

export const PANEL_WIDTH = { default: 440, min: 240, max: 960, margin: 48, step: 20 } as const;
export const TEXT_SIZES = [0.8, 0.9, 1, 1.15, 1.3, 1.5, 1.75, 2] as const;
export const DEFAULT_TEXT_SIZE = 2;
export const CARD_MARGIN = 8;

export const SPEEDS = [
  { id: 'slow', pxPerSecond: 14 },
  { id: 'normal', pxPerSecond: 26 },
  { id: 'fast', pxPerSecond: 42 },
  { id: 'very-fast', pxPerSecond: 64 },
] as const;
export type SpeedId = (typeof SPEEDS)[number]['id'];

export type Side = 'left' | 'right';
export interface Point {
  x: number;
  y: number;
}

export function parsePanelWidth(text: string | null): number {
  if (text === null || text.trim() === '') return PANEL_WIDTH.default;
  const n = Number(text);
  return Number.isFinite(n) && n >= PANEL_WIDTH.min && n <= PANEL_WIDTH.max ? n : PANEL_WIDTH.default;
}

/** The side the teacher chose, else the reading direction's end: right to left starts at the left. */
export const parsePanelSide = (text: string | null, dir: 'ltr' | 'rtl' = 'ltr'): Side =>
  text === 'left' || text === 'right' ? text : dir === 'rtl' ? 'left' : 'right';

export function parseQuestionSize(text: string | null): number {
  if (text === null || text.trim() === '') return DEFAULT_TEXT_SIZE;
  const n = Number(text);
  return Number.isInteger(n) && n >= 0 && n < TEXT_SIZES.length ? n : DEFAULT_TEXT_SIZE;
}

export function parseWidgetPos(text: string | null): Point | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return null;
    const { x, y } = value as Record<string, unknown>;
    return typeof x === 'number' && Number.isFinite(x) && typeof y === 'number' && Number.isFinite(y) ? { x, y } : null;
  } catch {
    return null;
  }
}

export const parseAutoscroll = (text: string | null): boolean => text !== 'off';

export function parseSpeed(text: string | null): SpeedId {
  return SPEEDS.find((s) => s.id === text)?.id ?? 'normal';
}

/** Pixels per second for a speed id; anything unknown scrolls at the normal pace. */
export function speedPxPerSecond(id: string): number {
  return SPEEDS.find((s) => s.id === id)?.pxPerSecond ?? 26;
}

export const readPrefs = () => ({
  panelWidth: parsePanelWidth(readStorage(PREF_KEYS.panelWidth)),
  questionSize: parseQuestionSize(readStorage(PREF_KEYS.questionSize)),
  autoscroll: parseAutoscroll(readStorage(PREF_KEYS.autoscroll)),
  autoscrollSpeed: parseSpeed(readStorage(PREF_KEYS.autoscrollSpeed)),
});

/** A new panel width held between 240 and what the viewport allows (which wins when smaller). */
export function limitPanelWidth(width: number, viewportWidth: number, scale: number): number {
  const maximum = Math.min(PANEL_WIDTH.max, viewportWidth / scale - PANEL_WIDTH.margin);
  return Math.round(Math.min(maximum, Math.max(PANEL_WIDTH.min, width)));
}

/** The collapsed card's position, kept 8 px inside the viewport (in the card's own pixels). */
export function limitCardPos(
  pos: Point,
  viewport: { width: number; height: number },
  scale: number,
  card: { width: number; height: number },
): Point {
  const maxX = Math.max(0, viewport.width / scale - card.width - CARD_MARGIN);
  const maxY = Math.max(0, viewport.height / scale - card.height - CARD_MARGIN);
  return {
    x: Math.round(Math.min(maxX, Math.max(CARD_MARGIN, pos.x))),
    y: Math.round(Math.min(maxY, Math.max(CARD_MARGIN, pos.y))),
  };
}
