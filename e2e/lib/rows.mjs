// The presenter's question lists keep only the rows near their view in the
// document. A test that needs every row reads them the way a teacher would
// see them: it scrolls the list a view at a time, then puts it back.

/**
 * Every row of the card's live or answered list, in list order, as
 * { id, text, votes, selected, done, height }; [] while that list is not shown.
 */
export function listRows(page, which) {
  return page.evaluate(async (kind) => {
    const list = document.querySelector(kind === 'live' ? '.aq-chat.is-live' : '.aq-chat:not(.is-live)');
    if (!list) return [];
    const tabs = [...document.querySelectorAll('.aq-tabs [role="tab"]')];
    const tab = tabs[kind === 'live' ? 0 : 1];
    const total = Number(tab?.querySelector('.aq-tab-count')?.textContent ?? NaN);
    const rows = new Map();
    const read = () => {
      for (const m of list.querySelectorAll(':scope > .aq-msg')) {
        const id = m.dataset.id ?? '';
        if (rows.has(id)) continue;
        rows.set(id, {
          id,
          order: Number(m.dataset.index ?? rows.size),
          text: m.querySelector('.aq-msg-text')?.textContent ?? '',
          votes: Number(m.querySelector('.aq-reaction')?.textContent?.trim() || 0),
          selected: m.classList.contains('aq-remote-selected'),
          done: m.classList.contains('is-done'),
          height: m.getBoundingClientRect().height,
        });
      }
    };
    // A scroll is drawn at the next frame; a page that draws no frames (hidden window) gets a short wait instead.
    const drawn = () =>
      new Promise((resolve) => {
        const timer = setTimeout(resolve, 150);
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            clearTimeout(timer);
            resolve();
          }),
        );
      });
    read();
    if (!(rows.size < total)) return [...rows.values()].sort((a, b) => a.order - b.order);
    // the teacher's own wheel pauses the auto-scroll, which would otherwise move the list under the walk
    list.dispatchEvent(new WheelEvent('wheel', { bubbles: true }));
    // Put back afterwards: the bottom stays the bottom, else the first row in view goes back to its place
    // (rows measured on the way may have moved it).
    const atBottom = list.scrollHeight - list.scrollTop - list.clientHeight < 2;
    const firstInView = [...list.querySelectorAll(':scope > .aq-msg')].find(
      (m) => m.offsetTop + m.offsetHeight > list.scrollTop,
    );
    const anchor = firstInView?.dataset.id;
    const anchorShift = firstInView ? firstInView.offsetTop - list.scrollTop : 0;
    let anchorTop = null;
    for (let top = 0, i = 0; i < 2000; i++, top += Math.max(1, list.clientHeight)) {
      list.scrollTop = top;
      await drawn();
      read();
      if (anchorTop === null && anchor !== undefined) {
        const el = [...list.querySelectorAll(':scope > .aq-msg')].find((m) => m.dataset.id === anchor);
        if (el) anchorTop = el.offsetTop;
      }
      if (top >= list.scrollHeight - list.clientHeight) break;
    }
    list.scrollTop = atBottom || anchorTop === null ? list.scrollHeight : anchorTop - anchorShift;
    await drawn();
    return [...rows.values()].sort((a, b) => a.order - b.order);
  }, which);
}
