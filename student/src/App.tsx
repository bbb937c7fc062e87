// Picks the page from the address and keeps it in step with the browser's history.
import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from 'react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { createApi } from './lib/api';
import { parseRoute, sessionPath } from './lib/routes';
import { AboutPage } from './pages/AboutPage';
import { JoinPage } from './pages/JoinPage';
import { Layout } from './pages/Layout';
import { SessionPage } from './pages/SessionPage';

// Only the teacher opens the phone remote: students never download it.
const RemotePage = lazy(() => import('./pages/RemotePage').then((m) => ({ default: m.RemotePage })));

const TITLES = {
  join: 'Join a class',
  about: 'About your data',
  session: 'Class Q&A',
  remote: 'Phone remote',
  'not-found': 'Page not found',
};

export function App({ client }: { client: SupabaseClient }) {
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
    document.title = `${TITLES[route.kind]} · Quillora`;
  }, [route.kind]);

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
            <h1 className="sq-title">Page not found</h1>
            <p className="sq-lead">This address does not lead anywhere.</p>
            <a className="sq-button sq-primary sq-wide" href="/join">
              Join a class
            </a>
          </section>
        </Layout>
      );
  }
}

export function NotConfigured() {
  return (
    <Layout>
      <section className="sq-card" role="alert">
        <h1 className="sq-title">Quillora is not set up</h1>
        <p className="sq-lead">This copy of the student app was built without a backend address.</p>
      </section>
    </Layout>
  );
}
