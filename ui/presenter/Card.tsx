import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { ClassSession, PresenterQuestion, RealtimeStatus, Snapshot } from '@quillora/model/types';
import { directJoinUrl, formatClassCode, formatJoinAddress } from '../kit/formatters';
import { CloseIcon, ExpandIcon, LockIcon } from '../kit/icons';
import { QrCode } from '../kit/Qr';
import { AnsweredItem, HiddenItem, LiveItem, type Send } from './QuestionItem';
import { reviewCountText } from './rules';
import type { ReactionMap } from './stableView';
import { useReturnFocus } from './focusReturn';
import { useWindowedRows } from './windowedRows';
import { rich, useTranslator } from '@quillora/model/i18n/react';

/** Below this distance from the bottom, new questions scroll the live list down. */
export const FOLLOW_BOTTOM_PX = 200;
const NARROW_PX = 380;
const NARROWER_PX = 330;
const NARROWEST_PX = 300;

/** The card's words for the class's live link; the platform's quota refusals have their own. */
function useStatusText(status: RealtimeStatus): string {
  const t = useTranslator();
  if (status === 'live') return t.t('overlay.live');
  return t.t(status === 'limited' ? 'status.limitedShort' : 'overlay.reconnecting');
}

function Status({ connected, text }: { connected: boolean; text: string }) {
  return (
    <div className={connected ? 'aq-status' : 'aq-status is-offline'}>
      <span className="aq-dot" />
      {text}
    </div>
  );
}

/** A one-line question with its actions, and the space below it, at the default text size. */
const LIVE_ROW_PX = 130;
const ANSWERED_ROW_PX = 115;
const questionKey = (q: PresenterQuestion) => q.id;

// The lists re-render only when their records or reactions changed (see stableView).
const LiveList = memo(function LiveList({
  open,
  reactions,
  send,
  keep,
}: {
  open: PresenterQuestion[];
  reactions: ReactionMap;
  send: Send;
  keep: string | null;
}) {
  const t = useTranslator();
  const list = useRef<HTMLDivElement>(null);
  const shown = useRef<Set<string> | null>(null);
  const [fresh, setFresh] = useState<ReadonlySet<string>>(new Set());
  // Until the first frame the list holds on to its bottom while the rows there are measured.
  const atBottom = useRef(true);
  const idsKey = open.map((q) => q.id).join('\n');

  useLayoutEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
    const frame = requestAnimationFrame(() => (atBottom.current = false));
    return () => cancelAnimationFrame(frame);
  }, []);

  const { rows, onFocus, onBlur } = useWindowedRows({
    scroller: list,
    items: open,
    keyOf: questionKey,
    estimate: LIVE_ROW_PX,
    keep,
    render: (q, slot) => (
      <LiveItem key={q.id} question={q} reactions={reactions[q.id]} fresh={fresh.has(q.id)} send={send} slot={slot} />
    ),
  });

  useLayoutEffect(() => {
    const el = list.current;
    if (el && atBottom.current) el.scrollTop = el.scrollHeight;
  });

  useLayoutEffect(() => {
    const ids = new Set(open.map((q) => q.id));
    const previous = shown.current;
    shown.current = ids;
    if (previous === null) return;
    const added = [...ids].filter((id) => !previous.has(id));
    if (added.length === 0) return;
    setFresh(new Set(added));
    const el = list.current;
    if (el && el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_BOTTOM_PX) {
      requestAnimationFrame(() => el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' }));
    }
    // idsKey stands for `open`: only a change of the ids matters here
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [idsKey]);

  return (
    <div
      ref={list}
      className="aq-chat is-live"
      role="tabpanel"
      aria-label={t.t('overlay.liveQuestions')}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      {open.length === 0 ? <p className="aq-empty">{t.t('overlay.liveEmpty')}</p> : rows}
    </div>
  );
});

const AnsweredList = memo(function AnsweredList({
  answered,
  reactions,
  send,
}: {
  answered: PresenterQuestion[];
  reactions: ReactionMap;
  send: Send;
}) {
  const t = useTranslator();
  const list = useRef<HTMLDivElement>(null);
  const { rows, onFocus, onBlur } = useWindowedRows({
    scroller: list,
    items: answered,
    keyOf: questionKey,
    estimate: ANSWERED_ROW_PX,
    render: (q, slot) => (
      <AnsweredItem key={q.id} question={q} reactions={reactions[q.id]} fresh={false} send={send} slot={slot} />
    ),
  });
  return (
    <div
      ref={list}
      className="aq-chat"
      role="tabpanel"
      aria-label={t.t('overlay.answeredQuestions')}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      {answered.length === 0 ? <p className="aq-empty">{t.t('overlay.answeredEmpty')}</p> : rows}
    </div>
  );
});

/** How long the "Undo" line stays after a hide. */
export const UNDO_MS = 5000;

/** The hidden questions at the end of the list, folded by default, each with "Show again". */
const HiddenGroup = memo(function HiddenGroup({ hidden, send }: { hidden: PresenterQuestion[]; send: Send }) {
  const t = useTranslator();
  const [unfolded, setUnfolded] = useState(false);
  if (hidden.length === 0) return null;
  return (
    <section
      className={unfolded ? 'aq-hidden-group is-open' : 'aq-hidden-group'}
      aria-label={t.t('overlay.hiddenQuestions')}
    >
      <button
        type="button"
        className="aq-hidden-toggle"
        aria-expanded={unfolded}
        onClick={() => setUnfolded((open) => !open)}
      >
        <span className="aq-hidden-chevron" aria-hidden="true">
          ›
        </span>
        {t.t('overlay.hiddenGroup')} <span className="aq-tab-count">{hidden.length}</span>
      </button>
      {unfolded && (
        <div className="aq-hidden-list">
          {hidden.map((q) => (
            <HiddenItem key={q.id} question={q} send={send} />
          ))}
        </div>
      )}
    </section>
  );
});

/** The last hide, offered back for a few seconds. */
function useUndo(send: Send) {
  const [last, setLast] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const sendAndWatch = useCallback<Send>(
    (command) => {
      send(command);
      if (command.type !== 'set-status' || command.status !== 'hidden') return;
      setLast(command.id);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setLast(null), UNDO_MS);
    },
    [send],
  );
  const undo = () => {
    if (last === null) return;
    send({ type: 'show', id: last });
    clearTimeout(timer.current);
    setLast(null);
  };
  return { send: sendAndWatch, undoing: last !== null, undo };
}

function EndDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => void }) {
  const t = useTranslator();
  const cancel = useRef<HTMLButtonElement>(null);
  useReturnFocus(panelFallback);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <div className="aq-scrim" onClick={(e) => e.target === e.currentTarget && onCancel()}>
      <div className="aq-dialog" role="alertdialog" aria-modal="true" aria-labelledby="aq-end-title">
        <h2 id="aq-end-title">{t.t('overlay.endTitle')}</h2>
        <p>{t.t('overlay.endText')}</p>
        <div className="aq-dialog-actions">
          <button ref={cancel} type="button" className="aq-btn" onClick={onCancel}>
            {t.t('overlay.cancel')}
          </button>
          <button type="button" className="aq-btn is-danger" onClick={onConfirm}>
            {t.t('end.idle')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Largest type the code is drawn in on the join screen; it shrinks to fit its box in wider fonts. */
export const JOIN_CODE_PX = 120;

/**
 * The font size at which a text that measures `textWidth` at `fontPx` fills at
 * most `boxWidth`: the letter spacing and indent are in em, so the width scales
 * with the size. Never above `fontPx`, rounded down to a whole pixel.
 */
export function fittedFontPx(fontPx: number, textWidth: number, boxWidth: number): number {
  if (!(textWidth > 0) || !(boxWidth > 0) || textWidth <= boxWidth) return fontPx;
  return Math.max(1, Math.floor((fontPx * boxWidth) / textWidth));
}

/** Keeps the join code inside its box whatever font the system draws it in. */
function useFittedCode(box: RefObject<HTMLDivElement | null>, code: string) {
  useLayoutEffect(() => {
    const el = box.current;
    const text = el?.firstElementChild as HTMLElement | null | undefined;
    if (!el || !text) return;
    const fit = () => {
      el.style.fontSize = '';
      const style = getComputedStyle(el);
      const fontPx = parseFloat(style.fontSize) || JOIN_CODE_PX;
      // The indent is part of the line; the safety pixels cover rounding of glyph edges.
      const indent = parseFloat(style.textIndent) || 0;
      const size = fittedFontPx(fontPx, text.offsetWidth + indent + 4, el.clientWidth);
      if (size !== fontPx) el.style.fontSize = `${size}px`;
    };
    fit();
    let gone = false;
    // A font that arrives later changes the width: refit when fonts load and whenever the text's own box changes.
    const onFonts = () => !gone && fit();
    document.fonts?.ready.then(onFonts).catch(() => {});
    document.fonts?.addEventListener?.('loadingdone', onFonts);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(fit);
    observer?.observe(el);
    observer?.observe(text);
    return () => {
      gone = true;
      document.fonts?.removeEventListener?.('loadingdone', onFonts);
      observer?.disconnect();
    };
  }, [box, code]);
}

function JoinScreen({
  joinUrl,
  joinLabel,
  code,
  onClose,
}: {
  joinUrl: string;
  joinLabel: string;
  code: string;
  onClose: () => void;
}) {
  const t = useTranslator();
  const close = useRef<HTMLButtonElement>(null);
  const codeBox = useRef<HTMLDivElement>(null);
  useFittedCode(codeBox, code);
  useReturnFocus(panelFallback);
  useEffect(() => close.current?.focus(), []);
  return (
    <div className="aq-scrim aq-join-scrim" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="aq-join-card" role="dialog" aria-modal="true" aria-label={t.t('overlay.joinTitle')}>
        <div className="aq-qr-tile">
          <QrCode value={joinUrl} size={568} />
        </div>
        <div className="aq-join-text">
          <h2>{t.t('overlay.joinTitle')}</h2>
          <div className="aq-join-steps">
            <p>{t.t('overlay.joinScan')}</p>
            <p>{rich(t, 'overlay.joinGo', { address: joinLabel, b: (chunks) => <b dir="ltr">{chunks}</b> })}</p>
          </div>
          <div ref={codeBox} className="aq-join-code" dir="ltr">
            <span>{code}</span>
          </div>
          <p className="aq-join-note">
            <LockIcon size={18} /> {t.t('overlay.anonymous')}
          </p>
        </div>
        <button ref={close} type="button" className="aq-close" aria-label={t.t('overlay.closeJoin')} onClick={onClose}>
          <CloseIcon />
        </button>
      </div>
    </div>
  );
}

/** Where the focus goes after a dialog whose opener is gone: the open panel, else the collapsed card. */
function panelFallback(): HTMLElement | null {
  const open = document.querySelector<HTMLElement>('.aq-panel:not(.is-closed) .aq-close');
  return open ?? document.querySelector<HTMLElement>('.aq-widget:not(.is-hidden)');
}

/** Watches the panel's own width, so narrow rules work where container queries do not. */
function usePanelWidthClass(panel: RefObject<HTMLElement | null>): string {
  const [width, setWidth] = useState(Infinity);
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const measure = () => setWidth(el.offsetWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [panel]);
  if (width <= NARROWEST_PX) return ' is-narrow is-narrower is-narrowest';
  if (width <= NARROWER_PX) return ' is-narrow is-narrower';
  if (width <= NARROW_PX) return ' is-narrow';
  return '';
}

export interface CardProps {
  snapshot: Snapshot;
  open: PresenterQuestion[];
  answered: PresenterQuestion[];
  hidden: PresenterQuestion[];
  reactions: ReactionMap;
  session: ClassSession;
  send: Send;
  scale: number;
  container: RefObject<HTMLDivElement | null>;
  /** The open question the phone remote points at: its row stays in the document. */
  remoteSelected?: string | null;
}

export function Card({
  snapshot,
  open,
  answered,
  hidden,
  reactions,
  session,
  send: sendOut,
  scale,
  container,
  remoteSelected = null,
}: CardProps) {
  const t = useTranslator();
  const { send, undoing, undo } = useUndo(sendOut);
  const reviewCount = reviewCountText(snapshot.pendingCount ?? 0, t);
  const [expanded, setExpanded] = useState(false);
  const [tooltipDismissed, setTooltipDismissed] = useState(false);
  const [tab, setTab] = useState<'live' | 'answered'>('live');
  const [endOpen, setEndOpen] = useState(false);
  const [joinOpen, setJoinOpen] = useState(false);
  const panel = useRef<HTMLElement>(null);
  const widthClass = usePanelWidthClass(panel);

  const codeLabel = formatClassCode(session.code);
  const joinUrl = directJoinUrl(snapshot.studentWebUrl, session.code);
  const joinLabel = formatJoinAddress(snapshot.studentWebUrl);
  const connected = snapshot.realtimeStatus === 'live';
  const statusText = useStatusText(snapshot.realtimeStatus);
  const narrowHead = widthClass !== '';

  // The theme class is toggled by hand: add-ons put their own classes on this
  // element, and a re-rendered className would wipe them.
  useLayoutEffect(() => {
    container.current?.classList.toggle('aq-light', snapshot.theme === 'light');
  }, [container, snapshot.theme]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      setEndOpen(false);
      setJoinOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const expand = () => {
    setExpanded(true);
    setTab('live');
    setTooltipDismissed(true);
  };

  return (
    <div ref={container} className="aq aq-presenter" style={{ zoom: scale, ['--aq-scale' as string]: scale }}>
      <button
        type="button"
        className={expanded ? 'aq-widget is-hidden' : 'aq-widget'}
        tabIndex={expanded ? -1 : 0}
        // Spoken names begin with what the card shows, so that voice control finds it by its visible words.
        aria-label={t.t('overlay.cardLabel', {
          title: t.t('web.title'),
          status: statusText,
          code: codeLabel,
          count: open.length,
        })}
        onClick={expand}
      >
        <span className="aq-qr-tile">
          <QrCode value={joinUrl} size={92} />
        </span>
        <span className="aq-widget-text">
          {/* The spaces keep the words apart for tools that read the card's text as one line. */}
          <span className="aq-widget-title">{t.t('web.title')}</span> <Status connected={connected} text={statusText} />{' '}
          <span className="aq-widget-code" dir="ltr">
            {codeLabel}
          </span>
        </span>{' '}
        {open.length > 0 && (
          <span className="aq-badge" aria-hidden="true">
            {open.length}
          </span>
        )}
      </button>
      <div
        className={expanded || tooltipDismissed ? 'aq-tooltip is-hidden' : 'aq-tooltip'}
        aria-hidden="true"
        onClick={expand}
      >
        {t.t('overlay.tooltip')}
      </div>
      <aside
        ref={panel}
        className={(expanded ? 'aq-panel' : 'aq-panel is-closed') + widthClass}
        aria-label={t.t('overlay.liveQuestions')}
        aria-hidden={!expanded}
      >
        <div className="aq-head">
          <button
            type="button"
            className="aq-qr-tile aq-qr-btn"
            aria-label={t.t('overlay.qrLabel')}
            title={t.t('overlay.qrTitle')}
            onClick={() => setJoinOpen(true)}
          >
            <QrCode value={joinUrl} size={narrowHead ? 88 : 116} />
            <span className="aq-qr-expand">
              <ExpandIcon size={14} />
            </span>
          </button>
          <div className="aq-head-info">
            <div className="aq-head-title">{t.t('web.title')}</div>
            <Status connected={connected} text={statusText} />
            <div className="aq-head-label">{t.t('overlay.joinCode')}</div>
            <div className="aq-code-field" dir="ltr">
              {codeLabel}
            </div>
            <div className="aq-join-url" title={joinUrl}>
              {rich(t, 'overlay.orGoTo', { address: <bdi>{joinLabel}</bdi> })}
            </div>
          </div>
          <button
            type="button"
            className="aq-close"
            aria-label={t.t('overlay.closeQuestions')}
            onClick={() => setExpanded(false)}
          >
            <CloseIcon size={16} />
          </button>
        </div>
        <div className="aq-tabs">
          {/* The bar also carries the add-ons' controls; only the tabs belong to the tab list. */}
          <div className="aq-tablist" role="tablist" aria-label={t.t('overlay.tabs')}>
            <button
              type="button"
              role="tab"
              aria-selected={tab === 'live'}
              className={tab === 'live' ? 'aq-tab is-active' : 'aq-tab'}
              onClick={() => setTab('live')}
            >
              {t.t('overlay.tabLive')} <span className="aq-tab-count">{open.length}</span>
            </button>
            <button
              type="button"
              role="tab"
              aria-selected={tab === 'answered'}
              className={tab === 'answered' ? 'aq-tab is-active' : 'aq-tab'}
              onClick={() => setTab('answered')}
            >
              {t.t('overlay.tabAnswered')} <span className="aq-tab-count">{answered.length}</span>
            </button>
          </div>
        </div>
        {tab === 'live' ? (
          <LiveList key="live" open={open} reactions={reactions} send={send} keep={remoteSelected} />
        ) : (
          <AnsweredList key="answered" answered={answered} reactions={reactions} send={send} />
        )}
        <HiddenGroup hidden={hidden} send={send} />
        <div className="aq-moderation-line" role="status">
          {undoing && (
            <span className="aq-undo">
              {t.t('overlay.questionHidden')}{' '}
              <button type="button" className="aq-undo-btn" onClick={undo}>
                {t.t('overlay.undo')}
              </button>
            </span>
          )}
          {reviewCount && <span className="aq-review-count">{reviewCount}</span>}
        </div>
        <div className="aq-foot">
          <p>{t.t('overlay.endNote')}</p>
          <button type="button" className="aq-end" onClick={() => setEndOpen(true)}>
            {t.t('end.idle')}
          </button>
        </div>
      </aside>
      {endOpen && (
        <EndDialog
          onCancel={() => setEndOpen(false)}
          onConfirm={() => {
            send({ type: 'end-session' });
            setEndOpen(false);
            setExpanded(false);
          }}
        />
      )}
      {joinOpen && (
        <JoinScreen joinUrl={joinUrl} joinLabel={joinLabel} code={codeLabel} onClose={() => setJoinOpen(false)} />
      )}
    </div>
  );
}
