import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import preact from '@preact/preset-vite';
import { rasteriseLogo } from './build/logo-png.mjs';

// The page font and its licence travel with the page under fixed paths that
// the document preloads and the style sheet names.
function geistFont(): Plugin {
  const from = (name: string) => fileURLToPath(new URL(`node_modules/geist/${name}`, import.meta.url));
  return {
    name: 'zelvik-geist-font',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'fonts/Geist-Variable.woff2',
        source: readFileSync(from('dist/fonts/geist-sans/Geist-Variable.woff2')) });
      this.emitFile({ type: 'asset', fileName: 'fonts/OFL.txt', source: readFileSync(from('LICENSE.txt')) });
    },
  };
}

// The logo is drawn as SVG in the repository and rasterised when the page is built.
function logoPng(): Plugin {
  return {
    name: 'zelvik-logo-png',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'logo.png', source: rasteriseLogo() });
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [preact(), geistFont(), logoPng()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
  },
  test: {
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
