// Where students type the class code shown on the teacher's screen.
import { useId, useState, type FormEvent } from 'react';
import { formatCode, isCodeShaped, normalizeCode } from '../lib/code';
import { AboutLink } from './AboutPage';
import { Layout } from './Layout';

export const CODE_SHAPE_TEXT = 'Enter the 6-character class code, like ABC-DEF.';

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
  const [problem, setProblem] = useState<string | null>(null);
  const inputId = useId();
  const messageId = useId();
  const message = problem ?? error;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const code = normalizeCode(value);
    if (!isCodeShaped(code)) {
      setProblem(CODE_SHAPE_TEXT);
      return;
    }
    setProblem(null);
    onJoin(code);
  };

  return (
    <Layout>
      <section className="sq-card sq-join" aria-labelledby={`${inputId}-title`}>
        <h1 id={`${inputId}-title`} className="sq-title">
          Join a class
        </h1>
        <p className="sq-lead">Type the code shown on your teacher's screen.</p>
        <form onSubmit={submit} noValidate>
          <label className="sq-label" htmlFor={inputId}>
            Class code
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
            Join
          </button>
        </form>
      </section>
      <p className="sq-footnote">Your questions are anonymous.</p>
      <AboutLink />
    </Layout>
  );
}
