// The fonts a report may embed besides the PDF's standard ones. They come from
// Debian packages that scripts/setup.sh installs and are copied into the UI
// build by vite.config.ts; a report fetches only those its text needs.

export type FontKey = 'latin' | 'hebrew' | 'arabic' | 'devanagari' | 'thai' | 'cjk' | 'symbols';

export interface ReportFont {
  key: FontKey;
  /** Name under the build's report-fonts/ folder. */
  file: string;
  /** Where the Debian package puts it. */
  source: string;
  debianPackage: string;
  /** The face to use from a font collection. */
  face?: string;
  /**
   * Whether runs are shaped with the font's OpenType tables (joining,
   * reordering, marks). Scripts whose characters map one to one onto glyphs
   * skip it: reading those tables costs far more than the report itself.
   */
  shaped: boolean;
}

export const REPORT_FONTS: readonly ReportFont[] = [
  {
    key: 'latin',
    file: 'NotoSans-Regular.ttf',
    source: '/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf',
    debianPackage: 'fonts-noto-core',
    shaped: false,
  },
  {
    key: 'hebrew',
    file: 'NotoSansHebrew-Regular.ttf',
    source: '/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf',
    debianPackage: 'fonts-noto-core',
    shaped: true,
  },
  {
    key: 'arabic',
    file: 'NotoSansArabic-Regular.ttf',
    source: '/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf',
    debianPackage: 'fonts-noto-core',
    shaped: true,
  },
  {
    key: 'devanagari',
    file: 'NotoSansDevanagari-Regular.ttf',
    source: '/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf',
    debianPackage: 'fonts-noto-core',
    shaped: true,
  },
  {
    key: 'thai',
    file: 'NotoSansThai-Regular.ttf',
    source: '/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf',
    debianPackage: 'fonts-noto-core',
    shaped: true,
  },
  {
    key: 'cjk',
    file: 'wqy-microhei.ttc',
    face: 'WenQuanYiMicroHei',
    source: '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc',
    debianPackage: 'fonts-wqy-microhei',
    shaped: false,
  },
  {
    key: 'symbols',
    file: 'Symbola_hint.ttf',
    source: '/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf',
    debianPackage: 'fonts-symbola',
    shaped: false,
  },
];

export const REPORT_FONTS_DIR = 'report-fonts';

export function reportFont(key: FontKey): ReportFont {
  return REPORT_FONTS.find((f) => f.key === key)!;
}
