import { useEffect, useId, useState } from 'react';
import { RETENTION_CHOICES } from '@quillora/model/retention';
import { useTranslator } from '@quillora/model/i18n/react';
import type { LabController } from '@quillora/model/types';

interface RetentionSettingProps {
  lab: LabController;
  /** After a new choice is saved: the classes' delete dates have moved. */
  onSaved: (days: number) => void;
}

/** How long closed classes are kept, remembered with the teacher's account. */
export function RetentionSetting({ lab, onSaved }: RetentionSettingProps) {
  const t = useTranslator();
  const selectId = useId();
  const [days, setDays] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const { loadRetention, saveRetention } = lab;

  useEffect(() => {
    let current = true;
    loadRetention().then(
      (value) => {
        if (current) setDays(value);
      },
      (failure: unknown) => {
        if (current) setError(failure instanceof Error ? failure.message : String(failure));
      },
    );
    return () => {
      current = false;
    };
  }, [loadRetention]);

  async function choose(value: number) {
    const before = days;
    setDays(value);
    setError(null);
    try {
      const saved = await saveRetention(value);
      setDays(saved);
      onSaved(saved);
    } catch (failure) {
      setDays(before);
      setError(failure instanceof Error ? failure.message : String(failure));
    }
  }

  return (
    <div className="aq-keep">
      <label htmlFor={selectId}>{t.t('keep.label')}</label>
      <select
        id={selectId}
        value={days ?? ''}
        disabled={days === null}
        onChange={(event) => void choose(Number(event.target.value))}
      >
        {days === null && <option value="">…</option>}
        {RETENTION_CHOICES.map((choice) => (
          <option key={choice} value={choice}>
            {t.t('keep.days', { days: choice })}
          </option>
        ))}
      </select>
      <span>{t.t('keep.after')}</span>
      {error && (
        <span className="aq-del-error" role="alert">
          {error}
        </span>
      )}
    </div>
  );
}
