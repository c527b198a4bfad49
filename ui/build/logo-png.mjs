// Build step: the badge drawn in src/art/logo-badge.svg becomes /logo.png,
// 256 × 256 RGBA, through librsvg's rsvg-convert (a Debian package). Only the
// header, image data and end chunks are kept, so the file carries no text,
// time or colour-profile chunks.
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const badge = fileURLToPath(new URL('../src/art/logo-badge.svg', import.meta.url));

export function rasteriseLogo(size = 256) {
  return pngEssentials(execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), '-f', 'png', badge]));
}

export function pngEssentials(png) {
  const kept = [png.subarray(0, 8)];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const end = at + 12 + length;
    if (['IHDR', 'IDAT', 'IEND'].includes(type)) kept.push(png.subarray(at, end));
    at = end;
  }
  return Buffer.concat(kept);
}
