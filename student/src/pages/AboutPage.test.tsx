import { render, screen, within } from '@testing-library/react';
import { act } from 'react';
import { languageStore } from '@quillora/model/i18n/active';
import { AboutPage } from './AboutPage';
import { JoinPage } from './JoinPage';

afterEach(async () => {
  await act(() => languageStore()!.setLocale('en'));
});

describe('AboutPage', () => {
  it('says in plain words what is kept, who sees it, for how long and that the teacher can delete it', () => {
    render(<AboutPage />);
    const page = screen.getByRole('article', { name: 'About your data' });
    expect(within(page).getByText("You don't give your name, and you don't need an account.")).toBeVisible();
    const kept = within(page).getByRole('heading', { name: 'What is kept' }).nextElementSibling as HTMLElement;
    expect(
      within(kept)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual([
      'The questions you ask.',
      'Your votes, your reactions and your poll answers.',
      "Your phone's network address, to stop one device from flooding the class.",
    ]);
    expect(within(page).getByText(/Other students see the questions, never who asked them\./)).toBeVisible();
    expect(within(page).getByText(/30 days unless your teacher changed it/)).toBeVisible();
    expect(within(page).getByText(/Your teacher can delete the class at any time\./)).toBeVisible();
    expect(
      within(page)
        .getAllByRole('heading', { level: 2 })
        .map((h) => h.textContent),
    ).toEqual(['What is kept', 'Who can see it', 'For how long', 'Deleting it', 'Where it is kept']);
  });

  it('is linked from the join page', () => {
    render(<JoinPage onJoin={() => {}} />);
    expect(screen.getByRole('link', { name: 'About your data' })).toHaveAttribute('href', '/about');
  });

  it('reads in Greek once its own texts arrive, and never shows a key', async () => {
    await act(() => languageStore()!.setLocale('el'));
    render(<AboutPage />);
    const page = screen.getByRole('article', { name: 'Σχετικά με τα δεδομένα σου' });
    expect(await within(page).findByRole('heading', { name: 'Τι αποθηκεύεται' })).toBeVisible();
    expect(within(page).getByText('Δεν δίνεις το όνομά σου και δεν χρειάζεσαι λογαριασμό.')).toBeVisible();
    expect(page.textContent).not.toMatch(/about\./);
    expect(document.documentElement.lang).toBe('el');
  });
});
