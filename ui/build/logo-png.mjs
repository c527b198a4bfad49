// Build step: the badge drawn in src/art/logo-badge.svg becomes the page's
// /logo.png (256 × 256 RGBA) and the program's window icon, through librsvg's
// rsvg-convert (a Debian package). Only the header, image data and end chunks
// are kept, so the files carry no text, time or colour-profile chunks.
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const badge = fileURLToPath(new URL('../src/art/logo-badge.svg', import.meta.url));

export function rasteriseLogo(size = 256) {
  return pngEssentials(execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), '-f', 'png', badge]));
}

function chunks(png) {
  const found = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    found.push({ type: png.toString('latin1', at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length), whole: png.subarray(at, at + 12 + length) });
    at += 12 + length;
  }
  return found;
}

export function pngEssentials(png) {
  return Buffer.concat([png.subarray(0, 8), ...chunks(png).filter((c) => ['IHDR', 'IDAT', 'IEND'].includes(c.type)).map((c) => c.whole)]);
}

/** The raw pixels (RGBA, rows top to bottom) of an 8-bit RGBA, non-interlaced PNG. */
export function rgbaPixels(png) {
  const all = chunks(png);
  const header = all.find((c) => c.type === 'IHDR').data;
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  if (header[8] !== 8 || header[9] !== 6 || header[12] !== 0) throw new Error('expected an 8-bit RGBA PNG without interlacing');
  const packed = inflateSync(Buffer.concat(all.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const stride = width * 4;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = packed[y * (stride + 1)];
    const line = packed.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= 4 ? out[y * stride + x - 4] : 0;
      const up = y > 0 ? out[(y - 1) * stride + x] : 0;
      const upLeft = x >= 4 && y > 0 ? out[(y - 1) * stride + x - 4] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  return out;
}
