// Tells the hit-test loop whether what lies under a still cursor may have changed
// since its last look. Asking the page for the element at a point makes it bring
// style and layout up to date first, which is the costly part of a pass; with
// nothing changed, the previous answer still holds.

/** A real look is taken at least this often, whatever the watch has seen. */
export const RECHECK_PASSES = 16;

export interface PageWatch {
  /** True when the page may have changed since the previous call. */
  changed(): boolean;
  stop(): void;
}

const ALWAYS: PageWatch = { changed: () => true, stop() {} };

/** An animation that never ends is decoration; it must not keep the loop busy. */
function endless(e: AnimationEvent): boolean {
  const target = e.target as Element | null;
  if (!target || typeof target.getAnimations !== 'function') return false;
  return target
    .getAnimations()
    .some(
      (a) => (a as CSSAnimation).animationName === e.animationName && a.effect?.getTiming().iterations === Infinity,
    );
}

export function watchPage(doc: Document): PageWatch {
  const win = doc.defaultView;
  if (!win || typeof win.MutationObserver !== 'function' || typeof doc.addEventListener !== 'function') return ALWAYS;

  let dirty = true;
  // finite animations and transitions in flight, per element
  const moving = new Map<EventTarget, Set<string>>();
  const touch = () => {
    dirty = true;
  };
  const begin = (target: EventTarget | null, key: string) => {
    if (!target) return;
    let keys = moving.get(target);
    if (!keys) moving.set(target, (keys = new Set()));
    keys.add(key);
    dirty = true;
  };
  const end = (target: EventTarget | null, key: string) => {
    const keys = target && moving.get(target);
    if (keys?.delete(key) && keys.size === 0) moving.delete(target!);
    dirty = true;
  };
  const transitionKey = (e: TransitionEvent) => `t ${e.propertyName} ${e.pseudoElement}`;
  const animationKey = (e: AnimationEvent) => `a ${e.animationName} ${e.pseudoElement}`;
  const onTransitionRun = (e: TransitionEvent) => begin(e.target, transitionKey(e));
  const onTransitionEnd = (e: TransitionEvent) => end(e.target, transitionKey(e));
  const onAnimationStart = (e: AnimationEvent) => (endless(e) ? touch() : begin(e.target, animationKey(e)));
  const onAnimationEnd = (e: AnimationEvent) => end(e.target, animationKey(e));

  const observer = new win.MutationObserver(touch);
  observer.observe(doc, { subtree: true, childList: true, attributes: true, characterData: true });
  const docEvents: [string, EventListener][] = [
    ['transitionrun', onTransitionRun as EventListener],
    ['transitionend', onTransitionEnd as EventListener],
    ['transitioncancel', onTransitionEnd as EventListener],
    ['animationstart', onAnimationStart as EventListener],
    ['animationend', onAnimationEnd as EventListener],
    ['animationcancel', onAnimationEnd as EventListener],
    // scrolling, focus (pop-ups shown by :focus-within) and fonts move things without touching the DOM
    ['scroll', touch],
    ['focusin', touch],
    ['focusout', touch],
  ];
  for (const [type, listener] of docEvents) doc.addEventListener(type, listener, true);
  win.addEventListener('resize', touch);
  doc.fonts?.addEventListener?.('loadingdone', touch);

  return {
    changed() {
      if (observer.takeRecords().length > 0) dirty = true;
      // an element removed mid-flight never reports its end
      for (const target of moving.keys()) if (target instanceof win.Node && !target.isConnected) moving.delete(target);
      const answer = dirty || moving.size > 0;
      dirty = false;
      return answer;
    },
    stop() {
      observer.disconnect();
      for (const [type, listener] of docEvents) doc.removeEventListener(type, listener, true);
      win.removeEventListener('resize', touch);
      doc.fonts?.removeEventListener?.('loadingdone', touch);
      moving.clear();
    },
  };
}
