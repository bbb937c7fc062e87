import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import type { RemoteCommand, Snapshot } from '@quillora/model/types';
import { PhoneIcon } from '../kit/icons';
import { QrCode } from '../kit/Qr';
import { commandsAfter } from '../kit/remote';
import { readStorage, writeStorage } from '../kit/storage';
import type { Send } from './QuestionItem';
import type { Anchors } from './anchors';
import { PREF_KEYS } from './prefs';
import { moveSelection, selectionAfterAnswer } from './rules';
import { useReturnFocus } from './focusReturn';
import { rich, useTranslator } from '@quillora/model/i18n/react';

export const OPEN_REMOTE_EVENT = 'aq-open-remote';
export const AUTOSCROLL_PAUSE_EVENT = 'aq-autoscroll-pause';
const SELECTED = 'aq-remote-selected';

// The live list shows only the rows in view (and the selected one): rows are found by their question's id.
const liveItem = (container: HTMLElement, id: string) =>
  Array.from(container.querySelectorAll<HTMLElement>('.aq-chat.is-live > .aq-msg.is-live')).find(
    (el) => el.dataset.id === id,
  ) ?? null;
const panelOpen = (container: HTMLElement) => {
  const panel = container.querySelector('.aq-panel');
  return panel !== null && !panel.classList.contains('is-closed');
};

/** Opens the panel on the Live tab, exactly as the teacher's own clicks would. */
function openPanel(container: HTMLElement) {
  if (!panelOpen(container)) {
    container.querySelector<HTMLElement>('.aq-widget')?.click();
    return;
  }
  const liveTab = container.querySelector<HTMLElement>('.aq-panel .aq-tabs [role="tab"]');
  if (liveTab && liveTab.getAttribute('aria-selected') !== 'true') liveTab.click();
}

function RemoteDialog({ remote, send, onClose }: { remote: Snapshot['remote']; send: Send; onClose: () => void }) {
  const t = useTranslator();
  const done = useRef<HTMLButtonElement>(null);
  // Opened from the tip, which goes away on opening: the remote button takes the focus back.
  useReturnFocus(
    () =>
      document.querySelector<HTMLElement>('.aq-panel:not(.is-closed) .aq-remote-btn') ??
      document.querySelector<HTMLElement>('.aq-widget:not(.is-hidden)'),
  );
  useEffect(() => done.current?.focus(), []);
  useEffect(() => {
    if (!remote.url && !remote.creating && !remote.error) send({ type: 'create-remote' });
  }, [remote.url, remote.creating, remote.error, send]);
  return (
    <div className="aq-scrim" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="aq-dialog aq-remote-dialog" role="dialog" aria-modal="true" aria-labelledby="aq-remote-title">
        <h2 id="aq-remote-title">{t.t('overlay.remoteTitle')}</h2>
        <p>{rich(t, 'overlay.remoteText', { b: (chunks) => <b>{chunks}</b> })}</p>
        <div className="aq-remote-qr">
          {remote.url ? (
            <div className="aq-qr-tile">
              <QrCode value={remote.url} size={240} />
            </div>
          ) : (
            <p className="aq-remote-wait">{remote.error ?? t.t('overlay.remoteCreating')}</p>
          )}
        </div>
        <p className="aq-remote-note">{t.t('overlay.remoteNote')}</p>
        <div className="aq-dialog-actions">
          <button
            type="button"
            className="aq-btn"
            disabled={remote.creating}
            onClick={() => send({ type: 'create-remote' })}
          >
            {t.t(remote.error ? 'remote.retry' : 'overlay.newCode')}
          </button>
          <button ref={done} type="button" className="aq-btn is-primary" onClick={onClose}>
            {t.t('overlay.done')}
          </button>
        </div>
      </div>
    </div>
  );
}

export function RemoteView({
  anchors,
  snapshot,
  openIds,
  send,
  onSelection,
}: {
  anchors: Anchors;
  snapshot: Snapshot;
  openIds: readonly string[];
  send: Send;
  /** Told the selected question, so that the live list keeps its row in the document. */
  onSelection?: (id: string | null) => void;
}) {
  const t = useTranslator();
  const { container, head } = anchors;
  const remote = snapshot.remote;
  const [dialogOpen, setDialogOpen] = useState(false);
  const [hintVisible, setHintVisible] = useState(
    () => remote.last === null && readStorage(PREF_KEYS.remoteHintSeen) !== '1',
  );
  const [selected, setSelected] = useState<string | null>(null);
  const lastApplied = useRef(remote.last?.seq ?? 0);
  const scrollPending = useRef(false);
  const idsKey = openIds.join('\n');

  const hideHint = () => {
    setHintVisible(false);
    writeStorage(PREF_KEYS.remoteHintSeen, '1');
  };
  const openDialog = () => {
    setDialogOpen(true);
    hideHint();
  };

  useEffect(() => {
    // A command from before the layer existed still retires the tip.
    if (remote.last !== null) writeStorage(PREF_KEYS.remoteHintSeen, '1');
    const onOpen = () => openDialog();
    window.addEventListener(OPEN_REMOTE_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_REMOTE_EVENT, onOpen);
    // once per layer
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!dialogOpen) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setDialogOpen(false);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [dialogOpen]);

  // A selection that left the open list is cleared.
  if (selected !== null && !openIds.includes(selected)) setSelected(null);

  // Every command numbered after the last applied one, in order: a Snapshot may
  // bring several at once, and each is carried out.
  const last = remote.last;
  useEffect(() => {
    if (!container || !last) return;
    const due = commandsAfter(remote, lastApplied.current);
    if (due.length === 0) return;
    lastApplied.current = due[due.length - 1].seq;
    setHintVisible(false);
    writeStorage(PREF_KEYS.remoteHintSeen, '1');
    let sel = selected !== null && openIds.includes(selected) ? selected : null;
    for (const { command } of due) sel = apply(command, sel);
    if (sel !== selected) setSelected(sel);
    // applied once per new seq
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [container, last?.seq]);

  /** Carries out one command; returns the selection after it. */
  function apply(command: RemoteCommand, sel: string | null): string | null {
    if (!container) return sel;
    if (command !== 'close') container.dispatchEvent(new Event(AUTOSCROLL_PAUSE_EVENT));
    switch (command) {
      case 'open':
        openPanel(container);
        return sel;
      case 'close':
        setDialogOpen(false);
        if (panelOpen(container)) container.querySelector<HTMLElement>('.aq-panel .aq-head .aq-close')?.click();
        return sel;
      case 'up':
      case 'down':
        openPanel(container);
        if (openIds.length === 0) return sel;
        scrollPending.current = true;
        return moveSelection(openIds, sel, command);
      case 'answer':
      case 'hide': {
        if (sel === null || !panelOpen(container)) return sel;
        const k = openIds.indexOf(sel);
        const item = k < 0 ? null : liveItem(container, sel);
        if (!item) return sel;
        // the item's own button, so that the remote's hide looks and undoes like the teacher's
        item.querySelector<HTMLElement>(command === 'hide' ? '.aq-msg-hide' : '.aq-msg-action')?.click();
        scrollPending.current = true;
        return selectionAfterAnswer(openIds, k);
      }
    }
  }

  // The teacher's phone shows the selected question's text (the phone is private; the projector is not).
  const published = useRef<string | null>(null);
  useEffect(() => {
    if (remote.url === null || published.current === selected) return;
    published.current = selected;
    send({ type: 'remote-selection', id: selected });
  }, [remote.url, selected, send]);

  useLayoutEffect(() => onSelection?.(selected), [onSelection, selected]);

  // The highlight lives in the document, on the selected question's live item.
  useLayoutEffect(() => {
    if (!container) return;
    const highlight = () => {
      const target = selected !== null && openIds.includes(selected) ? liveItem(container, selected) : null;
      container.querySelectorAll<HTMLElement>(`.aq-chat.is-live > .aq-msg.is-live.${SELECTED}`).forEach((el) => {
        if (el !== target) el.classList.remove(SELECTED);
      });
      if (!target || target.classList.contains(SELECTED)) return;
      target.classList.add(SELECTED);
      if (scrollPending.current) {
        scrollPending.current = false;
        const list = target.parentElement!;
        const top = target.offsetTop - (list.clientHeight - target.offsetHeight) / 2;
        list.scrollTo({ top, behavior: 'smooth' });
      }
    };
    highlight();
    const observer = new MutationObserver(highlight);
    observer.observe(container, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
    return () => observer.disconnect();
    // idsKey stands for openIds
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [container, selected, idsKey]);

  useEffect(
    () => () => {
      if (container) container.querySelectorAll(`.${SELECTED}`).forEach((el) => el.classList.remove(SELECTED));
    },
    [container],
  );

  return (
    <>
      {head &&
        createPortal(
          <>
            <button
              type="button"
              className="aq-remote-btn"
              title={t.t('overlay.remoteButton')}
              aria-label={t.t('overlay.remoteTitle')}
              onClick={openDialog}
            >
              <PhoneIcon width={16} height={18} />
            </button>
            {hintVisible && (
              <div className="aq-remote-hint" role="note">
                <button type="button" className="aq-remote-hint-text" onClick={openDialog}>
                  {rich(t, 'overlay.remoteTip', { b: (chunks) => <b>{chunks}</b> })}
                </button>
                <button
                  type="button"
                  className="aq-remote-hint-close"
                  aria-label={t.t('overlay.hideTip')}
                  onClick={hideHint}
                >
                  ×
                </button>
              </div>
            )}
          </>,
          head,
        )}
      {container &&
        dialogOpen &&
        createPortal(<RemoteDialog remote={remote} send={send} onClose={() => setDialogOpen(false)} />, container)}
    </>
  );
}
