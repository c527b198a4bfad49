// Build step run by CMake for the Windows program: its file icon, icons/icon.ico,
// from the same badge as the page's logo. Each size is a PNG image inside the
// ICO container (read so by Windows Vista and later), from the small sizes
// Explorer and the taskbar show up to the 256 × 256 of large views, the
// window's own size first (the order the program file's icon group keeps).
// Usage: node app-icon-ico.mjs <icon.ico>
import { writeFileSync } from 'node:fs';
import { rasteriseLogo } from './logo-png.mjs';

const sizes = [32, 16, 24, 48, 64, 256];
const images = sizes.map((size) => rasteriseLogo(size));

const header = Buffer.alloc(6);
header.writeUInt16LE(0, 0); // reserved
header.writeUInt16LE(1, 2); // type: icon
header.writeUInt16LE(images.length, 4);

const entries = [];
let offset = header.length + 16 * images.length;
images.forEach((png, i) => {
  const entry = Buffer.alloc(16);
  entry.writeUInt8(sizes[i] % 256, 0); // width, 0 meaning 256
  entry.writeUInt8(sizes[i] % 256, 1); // height
  entry.writeUInt8(0, 2); // no palette
  entry.writeUInt8(0, 3); // reserved
  entry.writeUInt16LE(1, 4); // colour planes
  entry.writeUInt16LE(32, 6); // bits per pixel
  entry.writeUInt32LE(png.length, 8);
  entry.writeUInt32LE(offset, 12);
  offset += png.length;
  entries.push(entry);
});

writeFileSync(process.argv[2], Buffer.concat([header, ...entries, ...images]));
