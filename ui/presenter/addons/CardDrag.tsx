import { useEffect, useRef } from 'react';
import { readStorage, writeStorage } from '../../kit/storage';
import type { Anchors } from '../anchors';
import { clearDragging, setDragging } from '../dragFlag';
import { limitCardPos, parseWidgetPos, PREF_KEYS, type Point } from '../prefs';

/** Straight-line distance, in screen pixels, before a press on the card becomes a drag. */
export const DRAG_THRESHOLD_PX = 5;

interface Press {
  screenX: number;
  screenY: number;
  left: number;
  top: number;
  pointerId: number;
}

/** Lets the teacher move the collapsed card; the spot is kept between runs. */
export function CardDrag({ anchors, scale }: { anchors: Anchors; scale: number }) {
  const { container } = anchors;
  const scaleNow = useRef(scale);
  scaleNow.current = scale;

  useEffect(() => {
    const card = container?.querySelector<HTMLElement>('.aq-widget');
    if (!container || !card) return;
    let press: Press | null = null;
    let moved = false;

    const limit = (p: Point) =>
      limitCardPos(p, { width: window.innerWidth, height: window.innerHeight }, scaleNow.current, {
        width: card.offsetWidth,
        height: card.offsetHeight,
      });
    const apply = (p: Point) => {
      container.classList.add('aq-widget-moved');
      container.style.setProperty('--aq-widget-x', `${p.x}px`);
      container.style.setProperty('--aq-widget-y', `${p.y}px`);
    };
    const applyStored = () => {
      const stored = parseWidgetPos(readStorage(PREF_KEYS.widgetPos));
      if (stored) apply(limit(stored));
    };

    const onDown = (e: PointerEvent) => {
      if (e.button !== 0) return;
      e.preventDefault();
      press = {
        screenX: e.screenX,
        screenY: e.screenY,
        left: card.offsetLeft,
        top: card.offsetTop,
        pointerId: e.pointerId,
      };
      moved = false;
    };
    const onMove = (e: PointerEvent) => {
      if (!press || e.pointerId !== press.pointerId) return;
      const dx = e.screenX - press.screenX;
      const dy = e.screenY - press.screenY;
      if (!moved) {
        if (Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return;
        moved = true;
        setDragging();
      }
      card.classList.add('is-dragging');
      apply(limit({ x: press.left + dx / scaleNow.current, y: press.top + dy / scaleNow.current }));
    };
    const onUp = (e: PointerEvent) => {
      if (!press || e.pointerId !== press.pointerId) return;
      if (moved) {
        card.classList.remove('is-dragging');
        clearDragging();
        const spot = limit({ x: card.offsetLeft, y: card.offsetTop });
        writeStorage(PREF_KEYS.widgetPos, JSON.stringify(spot));
      }
      press = null;
    };
    // The click that ends a drag must not open the panel.
    const onClick = (e: MouseEvent) => {
      if (!moved) return;
      moved = false;
      e.stopPropagation();
      e.preventDefault();
    };

    applyStored();
    window.addEventListener('resize', applyStored);
    card.addEventListener('pointerdown', onDown);
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onUp);
    card.addEventListener('click', onClick, true);
    return () => {
      window.removeEventListener('resize', applyStored);
      card.removeEventListener('pointerdown', onDown);
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onUp);
      card.removeEventListener('click', onClick, true);
      clearDragging();
    };
  }, [container]);

  return null;
}
