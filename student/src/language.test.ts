import { installLanguageStore, languageStore } from '@quillora/model/i18n/active';
import { startLanguage } from './language';

const testStore = languageStore();

afterEach(() => {
  window.history.replaceState(null, '', '/');
  installLanguageStore(testStore);
});

describe('the first language', () => {
  it.each([
    ['/about?lang=el', 'about.keptTitle', 'Τι αποθηκεύεται'],
    ['/R/0123456789ABCDEF0123456789ABCDEF?lang=de', 'error.REMOTE_CLAIMED', 'Diese Fernbedienung ist schon'],
  ])('of a page opened at %s comes with the page’s own texts', async (path, key, text) => {
    window.history.replaceState(null, '', path);
    const store = await startLanguage();
    expect(store.current().t(key)).toContain(text);
  });

  it('of the join page leaves the other pages’ texts for later', async () => {
    window.history.replaceState(null, '', '/join?lang=el');
    const store = await startLanguage();
    expect(store.current().t('join.title')).not.toBe('Join a class');
    expect(store.current().t('about.keptTitle')).toBe('What is kept');
  });
});
