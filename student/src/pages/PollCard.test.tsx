import { act, render, screen } from '@testing-library/react';
import { languageStore } from '@quillora/model/i18n/active';
import type { Locale } from '@quillora/model/i18n/locales';
import type { Poll } from '@quillora/model/types';
import { PollCard } from './PollCard';
import type { Classroom } from './useClassroom';

const room = { ended: false, busy: new Set<string>(), answerPoll: async () => {} } as unknown as Classroom;
const base: Poll = { id: 'P1', status: 'open', question: 'Q?', options: ['A', 'B'], counts: [0, 0], total: 0 };

const rating: Poll = {
  ...base,
  status: 'closed',
  kind: 'rating',
  rating_max: 5,
  counts: [0, 0, 1, 0, 2],
  total: 3,
  mean: 4.25,
  my_rating: 5,
};
const quizOpen: Poll = { ...base, kind: 'multiple', quiz: true };
const quizWrong: Poll = {
  ...base,
  status: 'closed',
  quiz: true,
  revealed: true,
  correct: [0],
  counts: [1, 1],
  total: 2,
  my_option: 1,
};
const textAnswered: Poll = { ...base, kind: 'text', options: [], total: 2, my_text: 'Paris' };

afterEach(async () => {
  await act(() => languageStore()!.setLocale('en'));
});

describe('the poll card', () => {
  it.each([
    ['en', rating, ['Poll closed', '3 answers · mean 4.3', '67%', ' · your answer']],
    ['de', rating, ['Umfrage beendet', '3 Antworten · Durchschnitt 4,3', '67 %', ' · deine Antwort']],
    ['en', quizOpen, ['Quiz question', 'Choose all that apply.', 'Send answer', 'You can change your answer']],
    ['fr', quizOpen, ['Question de quiz', 'Choisis toutes les réponses', 'Envoyer la réponse', 'Tu peux modifier']],
    ['en', quizWrong, ['Quiz closed', 'Not quite: the correct answer is marked.', ' · correct', '2 votes']],
    ['pl', quizWrong, ['Quiz zamknięty', 'Nie do końca', ' · poprawna', '2 głosy']],
    ['en', textAnswered, ['Quick poll', 'Your answer: Paris', '2 answers so far', 'Change my answer']],
    ['ru', textAnswered, ['Быстрый опрос', 'Ваш ответ: Paris', 'Пока 2 ответа', 'Изменить ответ']],
    ['ar', textAnswered, ['استطلاع سريع', 'إجابتك: Paris', 'إجابتان حتى الآن', 'تغيير إجابتي']],
  ] as [Locale, Poll, string[]][])('reads in %s', async (locale, poll, texts) => {
    await act(() => languageStore()!.setLocale(locale));
    const { container } = render(<PollCard room={room} poll={poll} />);
    const shown = container.textContent!.replace(/\u00a0|\u202f/g, ' ');
    for (const text of texts) expect(shown).toContain(text);
    expect(screen.getByRole('heading', { name: 'Q?' })).toBeInTheDocument();
  });

  it('counts votes and answers in the bar it reads out', async () => {
    render(<PollCard room={room} poll={{ ...quizWrong, quiz: false, kind: 'multiple', my_options: [1] }} />);
    expect(screen.getByRole('progressbar', { name: 'A' })).toHaveAttribute('aria-valuetext', '50%, 1 answer');
    await act(() => languageStore()!.setLocale('de'));
    const valueText = screen.getByRole('progressbar', { name: 'B' }).getAttribute('aria-valuetext');
    expect(valueText?.replace(/\u00a0/g, ' ')).toBe('50 %, 1 Antwort');
  });
});
