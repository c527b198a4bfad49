// The page's npm scripts run what CTest runs, so a test run by hand is the
// same run as the build's.
import { existsSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const ui = new URL('../../', import.meta.url);
const scripts: Record<string, string> = JSON.parse(readFileSync(new URL('package.json', ui), 'utf8')).scripts;
const area = readFileSync(new URL('../tests/ui/area.cmake', ui), 'utf8');

/** The command of a CTest test of the page, with the tool's variable as the bare tool name. */
function ctestCommand(name: string): string {
  const found = new RegExp(`add_test\\(NAME ${name}\\s+COMMAND (.+)`).exec(area);
  if (!found) throw new Error(`no CTest test ${name}`);
  return found[1].trim().replace('"${NODE}" ', 'node ').replace(/^"\$\{NPM\}" exec --offline -- /, '');
}

describe('the npm scripts of the page', () => {
  it.each([
    ['test:unit', 'ui_units'],
    ['test:e2e', 'ui_page_in_chromium'],
  ])('%s runs what the CTest test %s runs', (script, test) => {
    expect(scripts[script]).toBe(ctestCommand(test));
  });

  it('name only files and folders that exist', () => {
    for (const command of Object.values(scripts)) {
      for (const word of command.split(' ').filter((w) => w.startsWith('tests/') || /\.m?[jt]s$/.test(w))) {
        expect(existsSync(new URL(word, ui)), `${command}: ${word}`).toBe(true);
      }
    }
  });
});
