import { useMemo } from 'react';
import { cloudEntries, type CloudEntry } from '@quillora/model/pollCloud';
import type { PollTextAnswer } from '@quillora/model/types';
import { useTranslator } from '@quillora/model/i18n/react';

/** Words drawn in the cloud; the ranked list beside it names them all. */
const CLOUD_WORDS = 40;

export function useCloud(answers: readonly PollTextAnswer[] | undefined): CloudEntry[] {
  return useMemo(() => cloudEntries(answers), [answers]);
}

interface WordCloudProps {
  entries: CloudEntry[];
  /** How many ranked entries the list shows. */
  listed?: number;
  /** How many of the most given entries the cloud draws. */
  drawn?: number;
  /** The teacher's action on an entry: take it out of the cloud. */
  onRemove?: (term: string) => void;
}

/**
 * An open-text poll's answers: a cloud whose word sizes follow how often each
 * was given (drawn for the eye only), and the same words as a ranked list.
 */
export function WordCloud({ entries, listed = entries.length, drawn: most = CLOUD_WORDS, onRemove }: WordCloudProps) {
  const t = useTranslator();
  if (entries.length === 0) return <p className="aq-cloud-empty">{t.t('cloud.empty')}</p>;
  // Alphabetical order scatters the big words through the cloud instead of piling them first.
  const drawn = entries.slice(0, most).sort((a, b) => (a.term < b.term ? -1 : a.term > b.term ? 1 : 0));
  return (
    <div className="aq-cloud-wrap">
      <p className="aq-cloud" aria-hidden="true">
        {drawn.map((e) => (
          <span key={e.term} className={`aq-cloud-word is-w${e.weight}`} dir="auto">
            {e.term}
          </span>
        ))}
      </p>
      <ol className="aq-cloud-list" aria-label={t.t('cloud.list')}>
        {entries.slice(0, listed).map((e) => (
          <li key={e.term} className="aq-cloud-item">
            <span className="aq-cloud-term" dir="auto">
              {e.term}
            </span>
            <span className="aq-cloud-count">{e.count}</span>
            {onRemove && (
              <button
                type="button"
                className="aq-cloud-remove"
                aria-label={t.t('cloud.removeLabel', { term: e.term })}
                onClick={() => onRemove(e.term)}
              >
                {t.t('cloud.remove')}
              </button>
            )}
          </li>
        ))}
      </ol>
    </div>
  );
}
