import { describe, expect, it } from 'vitest';
import { loadStudentCatalogue, studentEnglish } from './studentCatalogues';
import { LOCALES } from './locales';

describe("the student app's catalogues", () => {
  it('load first only what the first screens show', async () => {
    const first = await loadStudentCatalogue('el');
    for (const key of ['join.title', 'error.SESSION_FULL', 'error.join.SESSION_FULL', 'about.link', 'reaction.like']) {
      expect(first, key).toHaveProperty([key]);
    }
    for (const key of ['about.lead', 'remote.down', 'review.title', 'error.REMOTE_CLAIMED', 'error.REPLY_TOO_LONG']) {
      expect(first, key).not.toHaveProperty([key]);
    }
  });

  it.each([
    ['about', ['about.lead', 'about.where'], ['join.title', 'error.REMOTE_CLAIMED']],
    ['remote', ['remote.down', 'review.title', 'error.remote.INVALID_OPTION', 'error.REMOTE_CLAIMED'], ['about.lead']],
  ])('load the %s page’s texts when it asks', async (area, has, lacks) => {
    const texts = await loadStudentCatalogue('ja', area);
    for (const key of has) expect(texts, key).toHaveProperty([key]);
    for (const key of lacks) expect(texts, key).not.toHaveProperty([key]);
  });

  it('refuse an area they do not have', async () => {
    await expect(loadStudentCatalogue('de', 'teacher')).rejects.toThrow('no student area teacher');
  });

  it.each(LOCALES.filter((l) => l.code !== 'en').map((l) => l.code))(
    'lose no text in %s: the first load and the areas together cover English',
    async (locale) => {
      const parts = await Promise.all([undefined, 'about', 'remote'].map((a) => loadStudentCatalogue(locale, a)));
      const all = Object.assign({}, ...parts);
      expect(Object.keys(studentEnglish()).filter((key) => !(key in all))).toEqual([]);
    },
  );
});
