import { useEffect, useId, useState } from 'react';
import { RETENTION_CHOICES, retentionText } from '@quillora/model/retention';
import type { LabController } from '@quillora/model/types';

interface RetentionSettingProps {
  lab: LabController;
  /** After a new choice is saved: the classes' delete dates have moved. */
  onSaved: (days: number) => void;
}

/** How long closed classes are kept, remembered with the teacher's account. */
export function RetentionSetting({ lab, onSaved }: RetentionSettingProps) {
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
      <label htmlFor={selectId}>Keep past classes for</label>
      <select
        id={selectId}
        value={days ?? ''}
        disabled={days === null}
        onChange={(event) => void choose(Number(event.target.value))}
      >
        {days === null && <option value="">…</option>}
        {RETENTION_CHOICES.map((choice) => (
          <option key={choice} value={choice}>
            {retentionText(choice)}
          </option>
        ))}
      </select>
      <span>after they end, then they are deleted.</span>
      {error && (
        <span className="aq-del-error" role="alert">
          {error}
        </span>
      )}
    </div>
  );
}
