// Lets a student read the app in another language than the phone's.
import { useId, useState } from 'react';
import { LOCALES, isLocale } from '@quillora/model/i18n/locales';
import { useTranslator } from '@quillora/model/i18n/react';
import { chooseLanguage } from '../language';

export function LanguageSwitcher() {
  const t = useTranslator();
  const id = useId();
  const [failed, setFailed] = useState(false);
  return (
    <p className="sq-language">
      <label htmlFor={id}>{t.t('language.label')}</label>{' '}
      <select
        id={id}
        className="sq-language-select"
        value={t.locale}
        onChange={(e) => {
          const next = e.target.value;
          if (!isLocale(next)) return;
          setFailed(false);
          chooseLanguage(next).catch(() => setFailed(true));
        }}
      >
        {LOCALES.map((l) => (
          <option key={l.code} value={l.code} lang={l.code}>
            {l.name}
          </option>
        ))}
      </select>
      {failed && (
        <span className="sq-error" role="alert">
          {' '}
          {t.t('error.offline')}
        </span>
      )}
    </p>
  );
}
