// Build step run by CMake: the program's icons from the same badge as the
// page's logo. Writes the 32 × 32 raw RGBA window icon and the 256 × 256 PNG.
// Usage: node app-icons.mjs <icon-32.rgba> <icon.png>
import { writeFileSync } from 'node:fs';
import { rasteriseLogo, rgbaPixels } from './logo-png.mjs';

const [rgbaFile, pngFile] = process.argv.slice(2);
writeFileSync(rgbaFile, rgbaPixels(rasteriseLogo(32)));
writeFileSync(pngFile, rasteriseLogo(256));
