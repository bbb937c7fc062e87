// What a class keeps about a student, for how long and who sees it, in plain words.
import { Layout } from './Layout';

export const ABOUT_PATH = '/about';

/** The link the join page and the class page show. */
export function AboutLink() {
  return (
    <p className="sq-footnote">
      <a className="sq-about-link" href={ABOUT_PATH}>
        About your data
      </a>
    </p>
  );
}

export function AboutPage() {
  return (
    <Layout>
      <article className="sq-card sq-about" aria-labelledby="sq-about-title">
        <h1 id="sq-about-title" className="sq-title">
          About your data
        </h1>
        <p className="sq-lead">You don't give your name, and you don't need an account.</p>

        <h2 className="sq-heading">What is kept</h2>
        <ul>
          <li>The questions you ask.</li>
          <li>Your votes, your reactions and your poll answers.</li>
          <li>Your phone's network address, to stop one device from flooding the class.</li>
        </ul>
        <p>
          Your phone keeps a random sign-in so that the class knows your votes are yours. It holds nothing about you.
        </p>

        <h2 className="sq-heading">Who can see it</h2>
        <p>
          Your teacher sees the questions and how many votes and reactions they get. Other students see the questions,
          never who asked them.
        </p>

        <h2 className="sq-heading">For how long</h2>
        <p>
          While the class runs, and then for the time your teacher chose: between 1 day and 1 year, 30 days unless your
          teacher changed it. After that, everything from the class is deleted.
        </p>

        <h2 className="sq-heading">Deleting it</h2>
        <p>Your teacher can delete the class at any time. Everything from it is deleted at once.</p>

        <h2 className="sq-heading">Where it is kept</h2>
        <p>On your teacher's computer or in your school's own project. Nothing is sent anywhere else.</p>
      </article>
      <p className="sq-footnote">
        <a className="sq-about-link" href="/join">
          Join a class
        </a>
      </p>
    </Layout>
  );
}
