// Picks the page from the address and keeps it in step with the browser's history.
import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from 'react';
import type { StudentClient } from './lib/client';
import { createApi } from './lib/api';
import { parseRoute, sessionPath } from './lib/routes';
import { AboutPage } from './pages/AboutPage';
import { JoinPage } from './pages/JoinPage';
import { useTranslator } from '@quillora/model/i18n/react';
import { Layout } from './pages/Layout';
import { SessionPage } from './pages/SessionPage';

// Only the teacher opens the phone remote: students never download it.
const RemotePage = lazy(() => import('./pages/RemotePage').then((m) => ({ default: m.RemotePage })));

const TITLES = {
  join: 'page.join',
  about: 'page.about',
  session: 'page.session',
  remote: 'page.remote',
  'not-found': 'page.notFound',
};

export function App({ client }: { client: StudentClient }) {
  const t = useTranslator();
  const [path, setPath] = useState(() => window.location.pathname);
  // Joining the same code again (after a failure) must start a fresh attempt.
  const [attempt, setAttempt] = useState(0);
  const api = useMemo(() => createApi(client), [client]);
  const route = useMemo(() => parseRoute(path), [path]);

  useEffect(() => {
    const onPop = () => setPath(window.location.pathname);
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, []);

  useEffect(() => {
    document.title = `${t.t(TITLES[route.kind])} · Quillora`;
  }, [route.kind, t]);

  const join = useCallback((code: string) => {
    const next = sessionPath(code);
    if (window.location.pathname !== next) window.history.pushState(null, '', next);
    setPath(next);
    setAttempt((n) => n + 1);
  }, []);

  switch (route.kind) {
    case 'join':
      return <JoinPage onJoin={join} />;
    case 'about':
      return <AboutPage />;
    case 'session':
      return <SessionPage key={`${route.code}:${attempt}`} client={client} api={api} code={route.code} onJoin={join} />;
    case 'remote':
      return (
        <Suspense fallback={<Layout>{null}</Layout>}>
          <RemotePage key={route.token} client={client} api={api} token={route.token} />
        </Suspense>
      );
    default:
      return (
        <Layout>
          <section className="sq-card">
            <h1 className="sq-title">{t.t('page.notFound')}</h1>
            <p className="sq-lead">{t.t('notFound.lead')}</p>
            <a className="sq-button sq-primary sq-wide" href="/join">
              {t.t('page.join')}
            </a>
          </section>
        </Layout>
      );
  }
}

export function NotConfigured() {
  const t = useTranslator();
  return (
    <Layout>
      <section className="sq-card" role="alert">
        <h1 className="sq-title">{t.t('notConfigured.title')}</h1>
        <p className="sq-lead">{t.t('notConfigured.lead')}</p>
      </section>
    </Layout>
  );
}
