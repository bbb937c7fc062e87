import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { languageStore } from '@quillora/model/i18n/active';
import { LANGUAGE_KEY } from '../language';
import { JoinPage } from './JoinPage';

afterEach(async () => {
  await act(() => languageStore()!.setLocale('en'));
  localStorage.clear();
});

describe('the language switcher', () => {
  it('shows the page in the chosen language at once, mirrored for Arabic, and remembers the choice', async () => {
    const user = userEvent.setup();
    render(<JoinPage onJoin={() => {}} />);
    expect(screen.getByRole('heading', { name: 'Join a class' })).toBeInTheDocument();

    await user.selectOptions(screen.getByLabelText('Language'), 'de');
    expect(await screen.findByRole('heading', { name: 'Kurs beitreten' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Beitreten' })).toBeInTheDocument();
    expect(document.documentElement).toHaveAttribute('lang', 'de');
    expect(document.documentElement).toHaveAttribute('dir', 'ltr');
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('de');

    await user.selectOptions(screen.getByLabelText('Sprache'), 'ar');
    expect(await screen.findByRole('heading', { name: 'الانضمام إلى حصة' })).toBeInTheDocument();
    expect(document.documentElement).toHaveAttribute('dir', 'rtl');

    // a check the page makes itself reads in the language too
    await user.click(screen.getByRole('button', { name: 'انضمام' }));
    expect(screen.getByRole('alert')).toHaveTextContent('أدخل رمز الحصة المكوّن من 6 أحرف، مثل ABC-DEF.');
  });

  it('offers every language under its own name', () => {
    render(<JoinPage onJoin={() => {}} />);
    const options = screen.getAllByRole('option');
    expect(options).toHaveLength(18);
    expect(options.map((o) => o.textContent)).toContain('العربية');
    expect(screen.getByRole('option', { name: '日本語' })).toHaveAttribute('lang', 'ja');
  });
});
