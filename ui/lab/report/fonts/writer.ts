// Writes report text in any script: each character goes to the standard font
// when it has it, else to the embedded font of its script; runs are shaped
// (joining, reordering, marks) and put in visual order by the Unicode
// bidirectional algorithm, so Arabic and Hebrew read right to left inside
// left-to-right lines and the other way round.
import bidiFactory from 'bidi-js';
import type { jsPDF as JsPdf } from 'jspdf';
import type { Font, Glyph, GlyphRun } from 'fontkit';
import { REPORT_FONTS, reportFont, type FontKey } from './catalogue';
import { EmbeddedFont, type PlacedGlyph } from './embed';
import { loadFonts, type FontSource, type LoadedFont } from './loader';
import { FALLBACK_ORDER, fontsFor, isInvisible, isStandard, scriptFont } from './scripts';

type Slot = FontKey | 'std' | 'box' | 'invisible';

/** What the whole text decides for each of its lines. */
export interface TextContext {
  /** Noto Sans writes the text's Latin too, so that a word never mixes two Latin designs. */
  latin: boolean;
  rtl: boolean;
}

export interface LineStyle {
  size: number;
  rgb: readonly [number, number, number];
  /** Right-to-left text ends at x + width instead of starting at x. */
  width?: number;
}

interface Run {
  level: number;
  width: number;
  draw(x: number, y: number, style: LineStyle): void;
}

/** Glyphs straight from the character map, in visual order. */
function mapped(font: Font, text: string, rtl: boolean): GlyphRun {
  const glyphs = [...text].map((ch) => font.glyphForCodePoint(ch.codePointAt(0)!));
  if (rtl) glyphs.reverse();
  return { glyphs, positions: glyphs.map((g) => ({ xAdvance: g.advanceWidth, yAdvance: 0, xOffset: 0, yOffset: 0 })) };
}

/**
 * The shaper keeps one glyph object per glyph with the characters it was first
 * drawn for, so a glyph that several characters share (Arabic letters built
 * from one dotless form, ligatures) would read back as the first of them, even
 * in a later report. Emptied before each word, every glyph carries the
 * characters of the word it was shaped from.
 */
function forgetGlyphs(font: Font): void {
  (font as unknown as { _glyphs: Record<number, Glyph> })._glyphs = {};
}

// Shaping is by far the slowest step: words are shaped once per page.
const shapedWords = new Map<string, GlyphRun>();

function shapeWord(key: FontKey, font: Font, word: string, rtl: boolean): GlyphRun {
  const id = `${key}|${rtl ? 'r' : 'l'}|${word}`;
  let run = shapedWords.get(id);
  if (!run) {
    if (shapedWords.size > 50_000) shapedWords.clear();
    if (reportFont(key).shaped && word !== ' ') {
      forgetGlyphs(font);
      run = font.layout(word, undefined, undefined, undefined, rtl ? 'rtl' : 'ltr');
    } else run = mapped(font, word, rtl);
    shapedWords.set(id, run);
  }
  return run;
}

/** A run shaped word by word (no script joins or reorders across a space), in visual order. */
function shapeRun(key: FontKey, font: Font, text: string, rtl: boolean): GlyphRun {
  const words = text.split(/( )/).filter((w) => w !== '');
  if (rtl) words.reverse();
  const glyphs: Glyph[] = [];
  const positions: GlyphRun['positions'] = [];
  for (const word of words) {
    const run = shapeWord(key, font, word, rtl);
    glyphs.push(...run.glyphs);
    positions.push(...run.positions);
  }
  return { glyphs, positions };
}

/** Right-to-left characters (Hebrew, Arabic, Syriac, Thaana, N'Ko and their presentation forms). */
const RTL_CHARS =
  /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]|\ud802[\udc00-\udfff]|\ud83a[\udc00-\udfff]|\ud83b[\udc00-\udeff]/;

const BOX = 0x25a1; // drawn for a character no font has; readers still get the character
const bidi = bidiFactory();

/** Code points a text needs beyond the standard font, for choosing what to load. */
export function missingFrom(fonts: ReadonlyMap<FontKey, LoadedFont>, texts: Iterable<string>): Set<FontKey> {
  const need = new Set<FontKey>();
  for (const text of texts) {
    for (const ch of text) {
      const cp = ch.codePointAt(0)!;
      if (isStandard(cp) || isInvisible(cp)) continue;
      if (fonts.get(scriptFont(cp))?.font.hasGlyphForCodePoint(cp)) continue;
      for (const key of FALLBACK_ORDER) if (!fonts.has(key)) need.add(key);
      need.add('symbols');
    }
  }
  return need;
}

export class ScriptWriter {
  private readonly embedded = new Map<FontKey, EmbeddedFont>();
  private readonly stdWidths = new Map<string, number>();
  private readonly k: number;

  constructor(
    private readonly doc: JsPdf,
    private readonly fonts: ReadonlyMap<FontKey, LoadedFont>,
  ) {
    this.k = (doc.internal as unknown as { scaleFactor: number }).scaleFactor;
  }

  /** Sizes of the font files this report fetched. */
  get fetchedBytes(): number {
    let total = 0;
    for (const f of this.fonts.values()) total += f.size;
    return total;
  }

  private has(key: FontKey, cp: number): boolean {
    return this.fonts.get(key)?.font.hasGlyphForCodePoint(cp) ?? false;
  }

  private readonly slots = new Map<number, Slot>();

  private slot(cp: number, latin: boolean): Slot {
    const id = latin ? -1 - cp : cp;
    let slot = this.slots.get(id);
    if (slot === undefined) {
      slot = this.findSlot(cp, latin);
      this.slots.set(id, slot);
    }
    return slot;
  }

  private findSlot(cp: number, latin: boolean): Slot {
    if (isInvisible(cp)) return 'invisible';
    if (isStandard(cp)) return latin && this.has('latin', cp) ? 'latin' : 'std';
    const own = scriptFont(cp);
    if (this.has(own, cp)) return own;
    for (const key of FALLBACK_ORDER) if (this.has(key, cp)) return key;
    return 'box';
  }

  context(text: string): TextContext {
    let latin = false;
    let rtl: boolean | null = null;
    for (const ch of text) {
      const cp = ch.codePointAt(0)!;
      if (!latin && !isStandard(cp) && this.slot(cp, false) === 'latin') latin = true;
      if (rtl === null) {
        const type = bidi.getBidiCharTypeName(ch);
        if (type === 'L') rtl = false;
        else if (type === 'R' || type === 'AL') rtl = true;
      }
    }
    return { latin, rtl: rtl ?? false };
  }

  private stdWidth(ch: string, size: number): number {
    let w = this.stdWidths.get(ch);
    if (w === undefined) {
      this.doc.setFont('helvetica', 'normal');
      w = (this.doc.getStringUnitWidth(ch) * 1) / this.k; // per point of size
      this.stdWidths.set(ch, w);
    }
    return w * size;
  }

  private advance(key: FontKey, glyph: Glyph, size: number): number {
    const font = this.fonts.get(key)!.font;
    return (glyph.advanceWidth * size) / font.unitsPerEm / this.k;
  }

  private boxGlyph(): { key: FontKey; glyph: Glyph } {
    const key: FontKey = this.has('symbols', BOX) ? 'symbols' : [...this.fonts.keys()][0];
    const font = this.fonts.get(key)!.font;
    return { key, glyph: font.hasGlyphForCodePoint(BOX) ? font.glyphForCodePoint(BOX) : font.getGlyph(0) };
  }

  private readonly widths = new Map<string, number>();

  /** Width in millimetres of a character of a text with this context; additive, for wrapping. */
  charWidth(ch: string, context: TextContext, size: number): number {
    const id = `${context.latin ? 'L' : 's'}${size}|${ch}`;
    let w = this.widths.get(id);
    if (w === undefined) {
      w = this.measureChar(ch, context, size);
      this.widths.set(id, w);
    }
    return w;
  }

  private measureChar(ch: string, context: TextContext, size: number): number {
    const cp = ch.codePointAt(0)!;
    const slot = this.slot(cp, context.latin);
    if (slot === 'std') return this.stdWidth(ch, size);
    if (slot === 'invisible') return 0;
    if (slot === 'box') {
      const { key, glyph } = this.boxGlyph();
      return this.advance(key, glyph, size);
    }
    return this.advance(slot, this.fonts.get(slot)!.font.glyphForCodePoint(cp), size);
  }

  private embed(key: FontKey): EmbeddedFont {
    let e = this.embedded.get(key);
    if (!e) {
      const index = REPORT_FONTS.findIndex((f) => f.key === key);
      const tag = `QLRP${String.fromCharCode(65 + Math.floor(index / 26), 65 + (index % 26))}`;
      e = new EmbeddedFont(this.doc, this.fonts.get(key)!.font, tag, this.fonts.get(STAND_IN)!.bytes);
      this.embedded.set(key, e);
    }
    return e;
  }

  private standardRun(text: string, level: number, size: number): Run {
    const visual = level % 2 ? [...text].reverse().join('') : text;
    let width = 0;
    for (const ch of text) width += this.stdWidth(ch, size);
    return {
      level,
      width,
      draw: (x, y, style) => {
        this.doc.setFont('helvetica', 'normal');
        this.doc.setFontSize(style.size);
        this.doc.setTextColor(style.rgb[0], style.rgb[1], style.rgb[2]);
        this.doc.text(visual, x, y);
      },
    };
  }

  private shapedRun(key: FontKey, text: string, original: string, level: number, size: number): Run {
    const font = this.fonts.get(key)!.font;
    const rtl = level % 2 === 1;
    const shaped = shapeRun(key, font, text, rtl);
    const glyphs: PlacedGlyph[] = [];
    let advance = 0;
    let order = '';
    shaped.glyphs.forEach((glyph, i) => {
      const p = shaped.positions[i];
      const cps = rtl ? [...glyph.codePoints].reverse() : glyph.codePoints;
      const glyphText = String.fromCodePoint(...cps);
      order += glyphText;
      glyphs.push({ glyph, xAdvance: p.xAdvance, xOffset: p.xOffset, yOffset: p.yOffset, text: glyphText });
      advance += p.xAdvance;
    });
    // Glyphs that do not read as their characters one by one (reordered
    // vowel signs, conjuncts) carry the run's text for readers instead.
    const actual = !rtl && order !== original ? original : undefined;
    return {
      level,
      width: (advance * size) / font.unitsPerEm / this.k,
      draw: (x, y, style) => this.embed(key).draw(glyphs, x, y, style.size, style.rgb, actual),
    };
  }

  private boxRun(original: string, level: number, size: number): Run {
    const { key, glyph } = this.boxGlyph();
    return {
      level,
      width: this.advance(key, glyph, size),
      draw: (x, y, style) =>
        this.embed(key).draw(
          [{ glyph, xAdvance: glyph.advanceWidth, xOffset: 0, yOffset: 0, text: original }],
          x,
          y,
          style.size,
          style.rgb,
          original,
        ),
    };
  }

  /** Writes one line (no line feeds) with its baseline at y. */
  drawLine(line: string, context: TextContext, x: number, y: number, style: LineStyle): void {
    // a line without right-to-left characters is all at level 0 in a left-to-right text
    const plain = !context.rtl && !RTL_CHARS.test(line);
    const levels = plain
      ? new Uint8Array(line.length)
      : bidi.getEmbeddingLevels(line, context.rtl ? 'rtl' : 'ltr').levels;
    const mirrors = plain ? new Map<number, string>() : bidi.getMirroredCharactersMap(line, levels);

    // Characters in logical order with their font; invisible ones join the
    // run before them when its font knows them and are dropped otherwise.
    const items: Array<{ ch: string; shaped: string; slot: Slot; level: number }> = [];
    let index = 0;
    for (const ch of line) {
      const cp = ch.codePointAt(0)!;
      let slot = this.slot(cp, context.latin);
      const level = levels[index];
      const mirrored = mirrors.get(index) ?? ch;
      index += ch.length;
      if (slot === 'invisible') {
        const before = items.at(-1);
        if (!before || before.slot === 'std' || before.slot === 'box' || !this.has(before.slot as FontKey, cp))
          continue;
        slot = before.slot;
      }
      items.push({ ch, shaped: mirrored, slot, level: slot === 'invisible' ? levels[index - ch.length] : level });
    }

    // A space between two characters of one embedded font is written in that
    // font, so a right-to-left or CJK line stays one run instead of a run per word.
    for (let i = 1; i + 1 < items.length; i++) {
      const [before, space, after] = [items[i - 1], items[i], items[i + 1]];
      if (
        space.ch === ' ' &&
        space.slot === 'std' &&
        before.slot === after.slot &&
        before.slot !== 'std' &&
        before.slot !== 'box' &&
        before.level === after.level &&
        space.level === before.level &&
        this.has(before.slot as FontKey, 0x20)
      ) {
        space.slot = before.slot;
      }
    }

    const runs: Run[] = [];
    for (let i = 0; i < items.length;) {
      let j = i + 1;
      const { slot, level } = items[i];
      if (slot !== 'box') while (j < items.length && items[j].slot === slot && items[j].level === level) j++;
      const part = items.slice(i, j);
      const original = part.map((p) => p.ch).join('');
      if (slot === 'std') runs.push(this.standardRun(part.map((p) => p.shaped).join(''), level, style.size));
      else if (slot === 'box') runs.push(this.boxRun(original, level, style.size));
      else runs.push(this.shapedRun(slot as FontKey, part.map((p) => p.shaped).join(''), original, level, style.size));
      i = j;
    }

    // Visual order: from the highest level down to the lowest odd one, every
    // stretch of runs at that level or above is reversed.
    const max = Math.max(0, ...runs.map((r) => r.level));
    const lowestOdd = Math.min(...runs.map((r) => (r.level % 2 ? r.level : r.level + 1)), max + 1);
    for (let level = max; level >= lowestOdd; level--) {
      for (let i = 0; i < runs.length;) {
        if (runs[i].level < level) {
          i++;
          continue;
        }
        let j = i;
        while (j < runs.length && runs[j].level >= level) j++;
        const reversed = runs.slice(i, j).reverse();
        runs.splice(i, j - i, ...reversed);
        i = j;
      }
    }

    const total = runs.reduce((sum, r) => sum + r.width, 0);
    let pen = context.rtl && style.width !== undefined ? x + style.width - total : x;
    for (const run of runs) {
      run.draw(pen, y, style);
      pen += run.width;
    }
  }
}

/** The smallest font, which the PDF writer parses in place of each embedded one. */
const STAND_IN: FontKey = 'hebrew';

/** Loads what the texts need and gives a writer for one document; null when the standard font suffices. */
export async function prepareWriter(
  doc: JsPdf,
  texts: readonly string[],
  source?: FontSource,
): Promise<ScriptWriter | null> {
  const first = fontsFor(texts);
  if (first.size === 0) return null;
  first.add(STAND_IN);
  let fonts = await loadFonts(first, source);
  const more = missingFrom(fonts, texts);
  if (more.size) fonts = new Map([...fonts, ...(await loadFonts(more, source))]);
  return new ScriptWriter(doc, fonts);
}
