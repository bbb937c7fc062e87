// Where students type the class code shown on the teacher's screen.
import { useId, useState, type FormEvent } from 'react';
import { formatCode, isCodeShaped, normalizeCode } from '../lib/code';
import { AboutLink } from './AboutPage';
import { useTranslator } from '@quillora/model/i18n/react';
import { Layout } from './Layout';

export function JoinPage({
  initialCode = '',
  error = null,
  onJoin,
}: {
  initialCode?: string;
  error?: string | null;
  onJoin: (code: string) => void;
}) {
  const [value, setValue] = useState(initialCode ? formatCode(initialCode) : '');
  const t = useTranslator();
  const [problem, setProblem] = useState<string | null>(null);
  const inputId = useId();
  const messageId = useId();
  const message = problem ? t.t(problem) : error;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const code = normalizeCode(value);
    if (!isCodeShaped(code)) {
      setProblem('join.codeShape');
      return;
    }
    setProblem(null);
    onJoin(code);
  };

  return (
    <Layout>
      <section className="sq-card sq-join" aria-labelledby={`${inputId}-title`}>
        <h1 id={`${inputId}-title`} className="sq-title">
          {t.t('join.title')}
        </h1>
        <p className="sq-lead">{t.t('join.lead')}</p>
        <form onSubmit={submit} noValidate>
          <label className="sq-label" htmlFor={inputId}>
            {t.t('join.codeLabel')}
          </label>
          <input
            id={inputId}
            className="sq-code-input"
            value={value}
            onChange={(e) => {
              setValue(e.target.value.toUpperCase());
              setProblem(null);
            }}
            placeholder="ABC-DEF"
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="characters"
            spellCheck={false}
            inputMode="text"
            maxLength={12}
            aria-invalid={message ? true : undefined}
            aria-describedby={message ? messageId : undefined}
            autoFocus
          />
          {message && (
            <p id={messageId} className="sq-error" role="alert">
              {message}
            </p>
          )}
          <button className="sq-button sq-primary sq-wide" type="submit">
            {t.t('join.submit')}
          </button>
        </form>
      </section>
      <p className="sq-footnote">{t.t('anonymous')}</p>
      <AboutLink />
    </Layout>
  );
}
