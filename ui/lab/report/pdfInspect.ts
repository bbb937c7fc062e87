// Test helper: reads the text and line operators back out of an uncompressed
// jsPDF document, in millimetres from the top left, so tests can check the layout.

export interface PdfText {
  page: number;
  font: string;
  size: number;
  leading: number;
  rgb: [number, number, number];
  x: number;
  y: number;
  lines: string[];
}

export interface PdfLine {
  page: number;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

const PT = 72 / 25.4;
const PAGE_HEIGHT = 297;
const mm = (pt: number) => Math.round((pt / PT) * 1000) / 1000;
const fromTop = (pt: number) => Math.round((PAGE_HEIGHT - pt / PT) * 1000) / 1000;

// The standard fonts' encoding differs from Latin-1 only in 0x80–0x9F.
const WIN_ANSI_HIGH =
  '\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178';

function unescapePdf(s: string): string {
  return s
    .replace(/\\([()\\]|[0-7]{1,3})/g, (_m, c: string) =>
      /^[0-7]+$/.test(c) ? String.fromCharCode(parseInt(c, 8)) : c,
    )
    .replace(/[\x80-\x9f]/g, (c) => WIN_ANSI_HIGH[c.charCodeAt(0) - 0x80]);
}

export function inspectPdf(source: string): { pages: number; texts: PdfText[]; lines: PdfLine[] } {
  const fontsByObject = new Map<string, string>();
  for (const m of source.matchAll(/(\d+) 0 obj\s*<<\s*\/Type \/Font\s*\/BaseFont \/(\S+)/g))
    fontsByObject.set(m[1], m[2]);
  const fontNames = new Map<string, string>();
  for (const m of source.matchAll(/\/(F\d+) (\d+) 0 R/g)) fontNames.set(m[1], fontsByObject.get(m[2]) ?? m[1]);

  const texts: PdfText[] = [];
  const lines: PdfLine[] = [];
  const streams = [...source.matchAll(/stream\r?\n([\s\S]*?)endstream/g)].map((m) => m[1]);
  streams.forEach((stream, index) => {
    const page = index + 1;
    for (const m of stream.matchAll(
      /BT\n\/(F\d+) ([\d.]+) Tf\n([\d.]+) TL\n([\d.]+) ([\d.]+) ([\d.]+) rg\n([\d.-]+) ([\d.-]+) Td\n([\s\S]*?)\nET/g,
    )) {
      const body = [...m[9].matchAll(/\(((?:\\.|[^\\)])*)\) Tj/g)].map((t) => unescapePdf(t[1]));
      texts.push({
        page,
        font: fontNames.get(m[1]) ?? m[1],
        size: Number(m[2]),
        leading: Number(m[3]),
        rgb: [Math.round(Number(m[4]) * 255), Math.round(Number(m[5]) * 255), Math.round(Number(m[6]) * 255)],
        x: mm(Number(m[7])),
        y: fromTop(Number(m[8])),
        lines: body,
      });
    }
    for (const m of stream.matchAll(/([\d.]+) ([\d.]+) m\n([\d.]+) ([\d.]+) l\nS/g)) {
      lines.push({
        page,
        x1: mm(Number(m[1])),
        y1: fromTop(Number(m[2])),
        x2: mm(Number(m[3])),
        y2: fromTop(Number(m[4])),
      });
    }
  });
  return { pages: streams.length, texts, lines };
}
