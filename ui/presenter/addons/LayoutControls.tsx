import { useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { createPortal } from 'react-dom';
import { readStorage, removeStorage, writeStorage } from '../../kit/storage';
import type { Anchors } from '../anchors';
import { clearDragging, setDragging } from '../dragFlag';
import { useTranslator } from '@quillora/model/i18n/react';
import { limitPanelWidth, PANEL_WIDTH, parsePanelSide, PREF_KEYS, readPrefs, TEXT_SIZES, type Side } from '../prefs';

function SwapIcon() {
  return (
    <svg width={18} height={16} viewBox="0 0 18 16" fill="none" aria-hidden="true" focusable="false">
      <path
        d="M2 5h13M11.5 1.5L15 5l-3.5 3.5M16 11H3M6.5 7.5L3 11l3.5 3.5"
        stroke="currentColor"
        strokeWidth={1.9}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

/** Panel width handle, side swap and question text size. */
export function LayoutControls({ anchors, scale }: { anchors: Anchors; scale: number }) {
  const t = useTranslator();
  const { container, head, tabs } = anchors;
  const [initial] = useState(readPrefs);
  const [width, setWidthState] = useState(initial.panelWidth);
  const widthNow = useRef(width);
  const setWidth = (w: number) => {
    widthNow.current = w;
    setWidthState(w);
  };
  // Unchosen, the side follows the language's direction, also when it changes during class.
  const [chosenSide, setChosenSide] = useState(() => readStorage(PREF_KEYS.panelSide));
  const side = parsePanelSide(chosenSide, t.dir);
  const [size, setSize] = useState(initial.questionSize);
  const drag = useRef<{ screenX: number; width: number } | null>(null);
  const handle = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    container?.style.setProperty('--aq-panel-w', `${width}px`);
  }, [container, width]);
  useLayoutEffect(() => {
    container?.classList.toggle('aq-side-left', side === 'left');
  }, [container, side]);
  useLayoutEffect(() => {
    container?.style.setProperty('--aq-q-scale', String(TEXT_SIZES[size]));
  }, [container, size]);

  const limit = (w: number) => limitPanelWidth(w, window.innerWidth, scale);
  const direction = side === 'right' ? -1 : 1;
  const store = (w: number) => writeStorage(PREF_KEYS.panelWidth, String(w));

  const endDrag = () => {
    drag.current = null;
    handle.current?.classList.remove('is-dragging');
    clearDragging();
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { screenX: e.screenX, width: widthNow.current };
    e.currentTarget.classList.add('is-dragging');
    setDragging();
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start) return;
    setWidth(limit(start.width + (direction * (e.screenX - start.screenX)) / scale));
  };
  const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    endDrag();
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    store(widthNow.current);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    // The arrow moves the handle: toward the middle widens the panel.
    const toward = e.key === 'ArrowLeft' ? -1 : 1;
    const next = limit(widthNow.current + toward * direction * PANEL_WIDTH.step);
    setWidth(next);
    store(next);
  };
  const swap = () => {
    const next: Side = side === 'left' ? 'right' : 'left';
    setChosenSide(next);
    writeStorage(PREF_KEYS.panelSide, next);
    removeStorage(PREF_KEYS.widgetPos);
    container?.classList.remove('aq-widget-moved');
  };
  const resize = (step: number) => {
    const next = Math.min(TEXT_SIZES.length - 1, Math.max(0, size + step));
    setSize(next);
    writeStorage(PREF_KEYS.questionSize, String(next));
  };
  const moveText = t.t(side === 'right' ? 'overlay.moveLeft' : 'overlay.moveRight');

  return (
    <>
      {container &&
        createPortal(
          <div
            ref={handle}
            className="aq-resize"
            role="separator"
            aria-orientation="vertical"
            aria-label={t.t('overlay.resize')}
            aria-valuenow={width}
            aria-valuemin={PANEL_WIDTH.min}
            aria-valuemax={Math.max(width, limit(PANEL_WIDTH.max))}
            aria-valuetext={t.t('overlay.pixels', { count: width })}
            title={t.t('overlay.resizeTitle')}
            tabIndex={0}
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={() => drag.current && endDrag()}
            onDoubleClick={() => {
              setWidth(PANEL_WIDTH.default);
              store(PANEL_WIDTH.default);
            }}
            onKeyDown={onKeyDown}
          />,
          container,
        )}
      {head &&
        createPortal(
          <button type="button" className="aq-swap" title={moveText} aria-label={moveText} onClick={swap}>
            <SwapIcon />
          </button>,
          head,
        )}
      {tabs &&
        createPortal(
          <div className="aq-textsize" role="group" aria-label={t.t('overlay.textSize')}>
            <button
              type="button"
              className="aq-textsize-btn is-small"
              title={t.t('overlay.smallerTitle')}
              aria-label={t.t('overlay.smaller')}
              disabled={size === 0}
              onClick={() => resize(-1)}
            >
              {t.t('overlay.sizeLetter')}
            </button>
            <button
              type="button"
              className="aq-textsize-btn is-big"
              title={t.t('overlay.biggerTitle')}
              aria-label={t.t('overlay.bigger')}
              disabled={size === TEXT_SIZES.length - 1}
              onClick={() => resize(1)}
            >
              {t.t('overlay.sizeLetter')}
            </button>
          </div>,
          tabs,
        )}
    </>
  );
}
