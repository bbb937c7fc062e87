// What a class keeps about a student, for how long and who sees it, in plain words.
import { useCatalogueArea, useTranslator } from '@quillora/model/i18n/react';
import { Layout } from './Layout';

export const ABOUT_PATH = '/about';

/** The link the join page and the class page show. */
export function AboutLink() {
  const t = useTranslator();
  return (
    <p className="sq-footnote">
      <a className="sq-about-link" href={ABOUT_PATH}>
        {t.t('about.link')}
      </a>
    </p>
  );
}

export function AboutPage() {
  const t = useTranslator();
  useCatalogueArea('about');
  return (
    <Layout>
      <article className="sq-card sq-about" aria-labelledby="sq-about-title">
        <h1 id="sq-about-title" className="sq-title">
          {t.t('about.link')}
        </h1>
        <p className="sq-lead">{t.t('about.lead')}</p>

        <h2 className="sq-heading">{t.t('about.keptTitle')}</h2>
        <ul>
          <li>{t.t('about.keptQuestions')}</li>
          <li>{t.t('about.keptVotes')}</li>
          <li>{t.t('about.keptAddress')}</li>
        </ul>
        <p>{t.t('about.signIn')}</p>

        <h2 className="sq-heading">{t.t('about.whoTitle')}</h2>
        <p>{t.t('about.who')}</p>

        <h2 className="sq-heading">{t.t('about.howLongTitle')}</h2>
        <p>{t.t('about.howLong')}</p>

        <h2 className="sq-heading">{t.t('about.deleteTitle')}</h2>
        <p>{t.t('about.delete')}</p>

        <h2 className="sq-heading">{t.t('about.whereTitle')}</h2>
        <p>{t.t('about.where')}</p>
      </article>
      <p className="sq-footnote">
        <a className="sq-about-link" href="/join">
          {t.t('page.join')}
        </a>
      </p>
    </Layout>
  );
}
