// Compiles the Windows executable's resource script with mingw-w64's windres
// and reads the compiled resources back: version strings, manifest, icon group.
// Usage: node windows_resources_check.mjs <windres> <quillora.rc> <out-dir>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';

const RT_ICON = 3,
  RT_GROUP_ICON = 14,
  RT_VERSION = 16,
  RT_MANIFEST = 24;

/** Entries of a .res file: { type, name, data }, ids as numbers, names as strings. */
function readRes(buf) {
  const entries = [];
  let at = 0;
  const idOrName = (pos) => {
    if (buf.readUInt16LE(pos) === 0xffff) return [buf.readUInt16LE(pos + 2), pos + 4];
    let end = pos;
    while (buf.readUInt16LE(end) !== 0) end += 2;
    return [buf.subarray(pos, end).toString('utf16le'), end + 2];
  };
  while (at + 8 <= buf.length) {
    const dataSize = buf.readUInt32LE(at),
      headerSize = buf.readUInt32LE(at + 4);
    const [type, afterType] = idOrName(at + 8);
    const [name] = idOrName(afterType);
    const data = buf.subarray(at + headerSize, at + headerSize + dataSize);
    if (!(type === 0 && dataSize === 0)) entries.push({ type, name, data });
    at += headerSize + dataSize;
    at = (at + 3) & ~3;
  }
  return entries;
}

/** The VS_VERSIONINFO tree: { key, value, children }; string values decoded. */
function readVersionNode(buf, at) {
  const length = buf.readUInt16LE(at),
    valueLength = buf.readUInt16LE(at + 2),
    isText = buf.readUInt16LE(at + 4) === 1;
  let end = at + 6;
  while (buf.readUInt16LE(end) !== 0) end += 2;
  const key = buf.subarray(at + 6, end).toString('utf16le');
  let pos = (end + 2 + 3) & ~3;
  const valueBytes = isText ? valueLength * 2 : valueLength;
  const raw = buf.subarray(pos, pos + valueBytes);
  const value = isText ? raw.toString('utf16le').replace(/\0+$/, '') : raw;
  pos = (pos + valueBytes + 3) & ~3;
  const children = [];
  while (pos < at + length) {
    const child = readVersionNode(buf, pos);
    children.push(child.node);
    pos = (child.next + 3) & ~3;
  }
  return { node: { key, value, children }, next: at + length };
}

function main([windres, rc, outDir]) {
  mkdirSync(outDir, { recursive: true });
  const res = join(outDir, 'quillora.res');
  execFileSync(windres, ['-O', 'res', '-i', rc, '-o', res], { stdio: 'inherit' });
  const entries = readRes(readFileSync(res));
  const one = (type, name) => {
    const found = entries.filter((e) => e.type === type && (name === undefined || e.name === name));
    assert.equal(found.length, 1, `one resource of type ${type} named ${name}`);
    return found[0];
  };

  // Version: fixed numbers and the strings Explorer shows.
  const { node: version } = readVersionNode(one(RT_VERSION).data, 0);
  assert.equal(version.key, 'VS_VERSION_INFO');
  const fixed = version.value;
  assert.equal(fixed.readUInt32LE(0), 0xfeef04bd, 'fixed file info signature');
  for (const offset of [8, 16]) {
    assert.deepEqual(
      [fixed.readUInt32LE(offset) >>> 16, fixed.readUInt32LE(offset) & 0xffff, fixed.readUInt32LE(offset + 4) >>> 16],
      [1, 6, 4],
    );
  }
  const table = version.children.find((c) => c.key === 'StringFileInfo').children[0];
  const strings = Object.fromEntries(table.children.map((c) => [c.key, c.value]));
  assert.deepEqual(
    {
      CompanyName: strings.CompanyName,
      FileDescription: strings.FileDescription,
      ProductName: strings.ProductName,
      FileVersion: strings.FileVersion,
      ProductVersion: strings.ProductVersion,
    },
    {
      CompanyName: 'quillora',
      FileDescription: 'Quillora Prototypes',
      ProductName: 'Quillora Prototypes',
      FileVersion: '1.6.4',
      ProductVersion: '1.6.4',
    },
  );

  // Manifest: common controls version 6.
  const manifest = one(RT_MANIFEST, 1).data.toString('utf8');
  assert.match(manifest, /name="Microsoft\.Windows\.Common-Controls"\s+version="6\.0\.0\.0"/);

  // Icon group 32512: six 32-bit square images, each present as an icon resource of its size.
  const group = one(RT_GROUP_ICON, 32512).data;
  assert.deepEqual([group.readUInt16LE(0), group.readUInt16LE(2)], [0, 1]);
  const count = group.readUInt16LE(4);
  const images = [];
  for (let i = 0; i < count; i++) {
    const e = 6 + 14 * i;
    const [w, h, bits, id] = [
      group[e] || 256,
      group[e + 1] || 256,
      group.readUInt16LE(e + 6),
      group.readUInt16LE(e + 12),
    ];
    assert.equal(w, h, 'square');
    assert.equal(bits, 32, `${w} px image is 32-bit`);
    const image = one(RT_ICON, id).data;
    const isPng = image.subarray(0, 4).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47]));
    const actual = isPng ? image.readUInt32BE(16) : image.readInt32LE(4);
    assert.equal(actual, w, `icon ${id} holds a ${w} px image`);
    images.push(w);
  }
  assert.deepEqual(
    images.sort((a, b) => a - b),
    [16, 24, 32, 48, 64, 256],
  );
  console.log(`resources ok: version 1.6.4, manifest, icon group 32512 with ${images.join(', ')} px`);
}

main(process.argv.slice(2));
