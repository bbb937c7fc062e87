import '@testing-library/jest-dom/vitest';
import { installLanguageStore } from '@quillora/model/i18n/active';
import { createLanguageStore } from '@quillora/model/i18n/store';
import { loadStudentCatalogue, studentEnglish } from '@quillora/model/i18n/studentCatalogues';

// Pages read their texts from the page's language store, as in the app.
installLanguageStore(createLanguageStore(studentEnglish(), loadStudentCatalogue, document));
