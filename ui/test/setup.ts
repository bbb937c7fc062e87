import '@testing-library/jest-dom/vitest';
import { installLanguageStore } from '@quillora/model/i18n/active';
import { createLanguageStore } from '@quillora/model/i18n/store';
import { loadTeacherCatalogue, teacherEnglish } from '@quillora/model/i18n/teacherCatalogues';

// Screens read their texts from the page's language store, as in the app.
installLanguageStore(
  createLanguageStore(teacherEnglish(), loadTeacherCatalogue, typeof document === 'undefined' ? undefined : document),
);
