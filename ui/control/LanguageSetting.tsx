import { useState } from 'react';
import { LOCALES, isLocale, type Locale } from '@quillora/model/i18n/locales';
import { useTranslator } from '@quillora/model/i18n/react';
import { chooseLanguage, savedLanguage } from '../entry/language';

const SYSTEM = '';

/** The teacher's language: the system's, or one chosen here and remembered on this computer. */
export function LanguageSetting() {
  const t = useTranslator();
  const [chosen, setChosen] = useState<Locale | null>(savedLanguage);

  return (
    <label className="aq-language-setting">
      <span>{t.t('language.label')}</span>
      <select
        value={chosen ?? SYSTEM}
        onChange={(event) => {
          const value = event.target.value;
          const next = isLocale(value) ? value : null;
          setChosen(next);
          void chooseLanguage(next);
        }}
      >
        <option value={SYSTEM}>{t.t('language.system')}</option>
        {LOCALES.map((l) => (
          <option key={l.code} value={l.code} lang={l.code}>
            {l.name}
          </option>
        ))}
      </select>
    </label>
  );
}
