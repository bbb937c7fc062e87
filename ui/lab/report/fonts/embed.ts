// Embeds TrueType fonts into a jsPDF document as Type 0 fonts with Identity-H
// encoding, subset to the glyphs drawn, with a ToUnicode map so that the text
// can be searched and copied. The document's writer knows nothing of shaped
// glyphs, so text in these fonts is written here as raw glyph operators.
import type { jsPDF as JsPdf } from 'jspdf';
import type { Font, Glyph, Subset } from 'fontkit';

interface PutFontEvent {
  font: { id: string; objectNumber?: number; isAlreadyPutted?: boolean };
  out: (line: string) => void;
  newObject: () => number;
  putStream: (options: { data: string; addLength1?: boolean; objectId: number }) => void;
}

interface JsPdfInternals {
  events: { subscribe(topic: string, handler: (event: PutFontEvent) => void): void };
  write(...lines: string[]): void;
  scaleFactor: number;
  pageSize: { getHeight(): number };
}

const internals = (doc: JsPdf) => doc.internal as unknown as JsPdfInternals;

/**
 * The subsetter tags its output 'true' (Apple's TrueType tag); PDF readers and
 * the PDF writer's own parser expect the standard 0x00010000 of the same format.
 */
function standardTag(bytes: Uint8Array): Uint8Array {
  if (bytes[0] === 0x74 && bytes[1] === 0x72 && bytes[2] === 0x75 && bytes[3] === 0x65) bytes.set([0, 1, 0, 0], 0);
  return bytes;
}

function binary(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return s;
}

const hex4 = (n: number) => n.toString(16).padStart(4, '0');

function utf16Hex(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) out += hex4(text.charCodeAt(i));
  return out;
}

const num = (n: number) => {
  const r = Math.round(n * 100) / 100;
  return Object.is(r, -0) ? '0' : String(r);
};

let standIn: { bytes: Uint8Array; file: string } | null = null;

function registrationFile(bytes: Uint8Array): string {
  if (standIn?.bytes !== bytes) standIn = { bytes, file: binary(bytes) };
  return standIn.file;
}

/** One glyph to draw: its id in the full font and its placement in font units. */
export interface PlacedGlyph {
  glyph: Glyph;
  xAdvance: number;
  xOffset: number;
  yOffset: number;
  /** The text this glyph stands for, in the order a reader extracts it. */
  text: string;
}

/** A font registered with one document. */
export class EmbeddedFont {
  readonly id: string;
  private readonly subset: Subset;
  /** A glyph drawn for different texts gets one CID per text, so each reads back as drawn. */
  private readonly cids = new Map<string, number>();
  /** CID to glyph in the subset; CID 0 is the subset's .notdef. */
  private readonly gids: number[] = [0];
  private readonly firstCids = new Map<number, number>();
  private readonly widths: number[] = [];
  private readonly unicode = new Map<number, string>();
  private readonly scale: number;

  /**
   * `standIn` is a small TrueType file: the PDF writer parses one for every
   * font it lists, while this class writes the real font objects itself.
   */
  constructor(
    private readonly doc: JsPdf,
    readonly font: Font,
    private readonly tag: string,
    standIn: Uint8Array,
  ) {
    this.scale = 1000 / font.unitsPerEm;
    const name = `${tag}+${font.postscriptName}`;
    doc.addFileToVFS(name, registrationFile(standIn));
    this.id = doc.addFont(name, name, 'normal', 'MacRomanEncoding');
    this.subset = font.createSubset();
    this.widths.push(Math.round(font.getGlyph(0).advanceWidth * this.scale));
    internals(doc).events.subscribe('putFont', (event) => {
      if (event.font.id === this.id) this.put(event);
    });
  }

  private cid(glyph: Glyph, text: string): number {
    const key = `${glyph.id}:${text}`;
    let cid = this.cids.get(key);
    if (cid === undefined) {
      // two bytes name a CID: past that, a glyph reads as its first text
      if (this.gids.length > 0xffff) return this.firstCids.get(glyph.id) ?? 0;
      cid = this.gids.length;
      this.gids.push(this.subset.includeGlyph(glyph.id));
      this.cids.set(key, cid);
      if (!this.firstCids.has(glyph.id)) this.firstCids.set(glyph.id, cid);
      this.widths[cid] = Math.round(glyph.advanceWidth * this.scale);
      if (text) this.unicode.set(cid, text);
    }
    return cid;
  }

  /** Identity while every CID is its glyph's place in the subset, else a map of two bytes per CID. */
  private cidToGid(newObject: () => number, putStream: PutFontEvent['putStream'], out: (line: string) => void): string {
    if (this.gids.every((gid, cid) => gid === cid)) return '/Identity';
    const bytes = new Uint8Array(this.gids.length * 2);
    this.gids.forEach((gid, cid) => bytes.set([gid >> 8, gid & 0xff], cid * 2));
    const map = newObject();
    putStream({ data: binary(bytes), objectId: map });
    out('endobj');
    return `${map} 0 R`;
  }

  /**
   * Writes glyphs left to right from (x, y) in millimetres from the top left, at
   * `size` points. `actualText` replaces the glyphs' own text for readers, for
   * runs whose glyphs do not stand for their characters one by one in order.
   */
  draw(
    glyphs: readonly PlacedGlyph[],
    x: number,
    y: number,
    size: number,
    rgb: readonly number[],
    actualText?: string,
  ): void {
    const { scaleFactor, pageSize } = internals(this.doc);
    const ops: string[] = ['BT', `/${this.id} ${num(size)} Tf`, `${rgb.map((c) => num(c / 255)).join(' ')} rg`];
    ops.push(`${num(x * scaleFactor)} ${num((pageSize.getHeight() - y) * scaleFactor)} Td`);
    if (actualText !== undefined) ops.push(`/Span <</ActualText <FEFF${utf16Hex(actualText)}>>> BDC`);
    // TJ moves the pen by each glyph's width; numbers between glyphs correct
    // it (in thousandths of the size, subtracted) to the shaped positions.
    let pen = 0;
    let cursor = 0;
    let rise = 0;
    let parts: string[] = [];
    const flush = () => {
      if (parts.length) ops.push(`[${parts.join(' ')}] TJ`);
      parts = [];
    };
    for (const g of glyphs) {
      const cid = this.cid(g.glyph, g.text);
      const glyphRise = (g.yOffset * size) / this.font.unitsPerEm;
      if (Math.abs(glyphRise - rise) > 0.001) {
        flush();
        rise = glyphRise;
        ops.push(`${num(rise)} Ts`);
      }
      const target = pen + g.xOffset * this.scale;
      if (Math.abs(target - cursor) > 0.005) parts.push(num(cursor - target));
      parts.push(`<${hex4(cid)}>`);
      cursor = target + this.widths[cid];
      pen += g.xAdvance * this.scale;
    }
    flush();
    if (rise !== 0) ops.push('0 Ts');
    if (actualText !== undefined) ops.push('EMC');
    ops.push('ET');
    internals(this.doc).write(ops.join('\n'));
  }

  private toUnicode(): string {
    const entries = [...this.unicode.entries()].sort((a, b) => a[0] - b[0]);
    const lines = [
      '/CIDInit /ProcSet findresource begin',
      '12 dict begin',
      'begincmap',
      '/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def',
      '/CMapName /Adobe-Identity-UCS def',
      '/CMapType 2 def',
      '1 begincodespacerange',
      '<0000> <ffff>',
      'endcodespacerange',
    ];
    for (let i = 0; i < entries.length; i += 100) {
      const chunk = entries.slice(i, i + 100);
      lines.push(`${chunk.length} beginbfchar`);
      for (const [cid, text] of chunk) lines.push(`<${hex4(cid)}> <${utf16Hex(text)}>`);
      lines.push('endbfchar');
    }
    lines.push('endcmap', 'CMapName currentdict /CMap defineresource pop', 'end', 'end');
    return lines.join('\n');
  }

  private put({ font, out, newObject, putStream }: PutFontEvent): void {
    const f = this.font;
    const s = this.scale;
    const name = `/${this.tag}+${f.postscriptName.replace(/[^\x21-\x7e]|[/#()<>[\]{}%]/g, '')}`;

    const file = newObject();
    putStream({ data: binary(standardTag(this.subset.encode())), addLength1: true, objectId: file });
    out('endobj');

    const cmap = newObject();
    putStream({ data: this.toUnicode(), objectId: cmap });
    out('endobj');

    const descriptor = newObject();
    const bbox = [f.bbox.minX, f.bbox.minY, f.bbox.maxX, f.bbox.maxY].map((v) => Math.round(v * s)).join(' ');
    out(
      `<< /Type /FontDescriptor /FontName ${name} /Flags 4 /FontBBox [${bbox}] /ItalicAngle ${num(f.italicAngle || 0)} ` +
        `/Ascent ${Math.round(f.ascent * s)} /Descent ${Math.round(f.descent * s)} /CapHeight ${Math.round((f.capHeight || f.ascent) * s)} ` +
        `/StemV 80 /FontFile2 ${file} 0 R >>`,
    );
    out('endobj');

    const cidToGid = this.cidToGid(newObject, putStream, out);
    const cidFont = newObject();
    out(
      `<< /Type /Font /Subtype /CIDFontType2 /BaseFont ${name} /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> ` +
        `/FontDescriptor ${descriptor} 0 R /CIDToGIDMap ${cidToGid} /W [0 [${Array.from(this.widths, (w) => w ?? 0).join(' ')}]] >>`,
    );
    out('endobj');

    font.objectNumber = newObject();
    out(
      `<< /Type /Font /Subtype /Type0 /BaseFont ${name} /Encoding /Identity-H /DescendantFonts [${cidFont} 0 R] /ToUnicode ${cmap} 0 R >>`,
    );
    out('endobj');
    font.isAlreadyPutted = true;
  }
}
