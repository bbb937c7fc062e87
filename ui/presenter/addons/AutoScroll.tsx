import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslator } from '@quillora/model/i18n/react';
import { writeStorage } from '../../kit/storage';
import type { Anchors } from '../anchors';
import { PREF_KEYS, readPrefs, SPEEDS, speedPxPerSecond, type SpeedId } from '../prefs';
import { AUTOSCROLL_PAUSE_EVENT } from '../RemoteView';

export const AUTOSCROLL = {
  minItems: 6,
  overflowPx: 4,
  resyncPx: 3,
  dwellMs: 2500,
  pauseMs: 10000,
  maxStepMs: 1000,
} as const;

const LIVE_LIST = '.aq-panel:not(.is-closed) .aq-chat.is-live';
const insideLiveList = (target: EventTarget | null) =>
  target instanceof Element && target.closest('.aq-chat.is-live') !== null;

type Phase = 'run' | 'end' | 'top';

/** While the list cannot scroll (collapsed, short, hovered, paused) the loop looks this often instead of every frame. */
const IDLE_LOOK_MS = 250;

/** Runs the scroll loop on animation frames while enabled; returns its stop function. */
export function startAutoScroll(container: HTMLElement, speed: () => string): () => void {
  let last = performance.now();
  let position: number | null = null;
  let phase: Phase = 'run';
  let deadline = 0;
  let pausedUntil = 0;
  let hovering = false;
  let frame = 0;
  let look: ReturnType<typeof setTimeout> | undefined;
  let wasActive = false;

  const pause = () => {
    pausedUntil = performance.now() + AUTOSCROLL.pauseMs;
    position = null;
    phase = 'run';
  };
  const onOver = (e: Event) => {
    hovering = insideLiveList(e.target);
  };
  const onOut = (e: Event) => {
    if (!insideLiveList((e as PointerEvent).relatedTarget)) hovering = false;
  };
  const onInteract = (e: Event) => {
    if (insideLiveList(e.target)) pause();
  };

  const tick = (now: number) => {
    const step = Math.min(now - last, AUTOSCROLL.maxStepMs) / 1000;
    last = now;
    frame = 0;
    look = undefined;
    const list = container.querySelector<HTMLElement>(LIVE_LIST);
    const items = list ? list.querySelectorAll(':scope > .aq-msg.is-live').length : 0;
    const active =
      list !== null &&
      items >= AUTOSCROLL.minItems &&
      list.scrollHeight - list.clientHeight > AUTOSCROLL.overflowPx &&
      !hovering &&
      now >= pausedUntil;
    if (container.classList.contains('aq-autoscrolling') !== active)
      container.classList.toggle('aq-autoscrolling', active);
    if (!active || !list) {
      position = null;
      phase = 'run';
    } else {
      const maximum = list.scrollHeight - list.clientHeight;
      if (phase === 'run') {
        if (position === null || Math.abs(position - list.scrollTop) > AUTOSCROLL.resyncPx) position = list.scrollTop;
        // after an idle look the time since the last tick is not a frame step
        position = Math.min(maximum, position + speedPxPerSecond(speed()) * (wasActive ? step : 0));
        list.scrollTop = position;
        if (position >= maximum - 1) {
          phase = 'end';
          deadline = now + AUTOSCROLL.dwellMs;
        }
      } else if (phase === 'end' && now >= deadline) {
        list.scrollTo({ top: 0, behavior: 'smooth' });
        phase = 'top';
        deadline = now + AUTOSCROLL.dwellMs;
      } else if (phase === 'top' && now >= deadline) {
        phase = 'run';
        position = list.scrollTop;
      }
    }
    wasActive = active;
    if (active) frame = requestAnimationFrame(tick);
    else look = setTimeout(() => tick(performance.now()), IDLE_LOOK_MS);
  };

  container.addEventListener('pointerover', onOver);
  container.addEventListener('pointerout', onOut);
  container.addEventListener('wheel', onInteract, { passive: true });
  container.addEventListener('touchstart', onInteract, { passive: true });
  container.addEventListener('keydown', onInteract);
  container.addEventListener(AUTOSCROLL_PAUSE_EVENT, pause);
  frame = requestAnimationFrame(tick);
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(look);
    container.removeEventListener('pointerover', onOver);
    container.removeEventListener('pointerout', onOut);
    container.removeEventListener('wheel', onInteract);
    container.removeEventListener('touchstart', onInteract);
    container.removeEventListener('keydown', onInteract);
    container.removeEventListener(AUTOSCROLL_PAUSE_EVENT, pause);
    container.classList.remove('aq-autoscrolling');
  };
}

function UpArrow() {
  return (
    <svg width={14} height={16} viewBox="0 0 14 16" fill="none" aria-hidden="true" focusable="false">
      <path
        d="M7 1.5v13M3 5.5l4-4 4 4"
        stroke="currentColor"
        strokeWidth={1.9}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function AutoScroll({ anchors }: { anchors: Anchors }) {
  const t = useTranslator();
  const { container, tabs } = anchors;
  const [initial] = useState(readPrefs);
  const [enabled, setEnabled] = useState(initial.autoscroll);
  const [speed, setSpeed] = useState<SpeedId>(initial.autoscrollSpeed);
  const speedNow = useRef<string>(speed);
  speedNow.current = speed;

  useEffect(() => {
    if (!container || !enabled) return;
    return startAutoScroll(container, () => speedNow.current);
  }, [container, enabled]);

  if (!tabs) return null;
  const text = t.t(enabled ? 'overlay.autoscrollOn' : 'overlay.autoscrollOff');
  return createPortal(
    <div className="aq-autoscroll">
      <button
        type="button"
        className={enabled ? 'aq-autoscroll-btn is-on' : 'aq-autoscroll-btn'}
        aria-pressed={enabled}
        aria-haspopup="menu"
        title={text}
        aria-label={text}
        onClick={() => {
          setEnabled(!enabled);
          writeStorage(PREF_KEYS.autoscroll, enabled ? 'off' : 'on');
        }}
      >
        <UpArrow />
      </button>
      <div className="aq-speed-pop">
        <div className="aq-speed-menu" role="menu" aria-label={t.t('overlay.scrollSpeed')}>
          <div className="aq-speed-title">{t.t('overlay.scrollSpeed')}</div>
          {SPEEDS.map((s) => (
            <button
              key={s.id}
              type="button"
              role="menuitemradio"
              aria-checked={s.id === speed}
              className={s.id === speed ? 'aq-speed-item is-active' : 'aq-speed-item'}
              onClick={() => {
                setSpeed(s.id);
                writeStorage(PREF_KEYS.autoscrollSpeed, s.id);
              }}
            >
              <span className="aq-speed-check">{s.id === speed ? '✓' : ''}</span>
              {t.t(`overlay.speed.${s.id}`)}
            </button>
          ))}
        </div>
      </div>
    </div>,
    tabs,
  );
}
