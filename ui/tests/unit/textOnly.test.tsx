// @vitest-environment jsdom
// Text from the site and the servers (news, release notes, server messages,
// crash tails) reaches the page as plain text and must stay text.
import { cleanup, render } from '@testing-library/preact';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { AuthScreen } from '../../src/auth/AuthScreen';
import { UpdateScreen } from '../../src/update/UpdateScreen';
import fixture from '../fixtures/markup-text.json';

afterEach(cleanup);

describe('outside text', () => {
  it('shows markup and script tags literally', () => {
    render(<AuthScreen onDone={() => {}} notice={fixture.markup} />);
    render(<UpdateScreen info={{ status: 'available', current: '1.0.6', latest: '1.0.7', notes: fixture.multiline }} onSkip={() => {}} />);
    expect(document.querySelector('.error.soft')!.textContent).toBe(fixture.markup);
    expect(document.querySelector('.update-notes')!.textContent).toBe(fixture.multiline);
    expect(document.querySelectorAll('script, img:not(.logo), b:not(.version-jump b), i, u, a, h1:not(.auth-card h1)')).toHaveLength(0);
  });

  it('is never handed to an HTML sink anywhere in the page source', () => {
    const root = join(process.cwd(), 'src'); // Vitest runs in ui/
    const files = (dir: string): string[] =>
      readdirSync(dir).flatMap((name) => (statSync(join(dir, name)).isDirectory() ? files(join(dir, name)) : [join(dir, name)]));
    const sinks = /dangerouslySetInnerHTML|innerHTML|outerHTML|insertAdjacentHTML|document\.write|createContextualFragment|DOMParser|srcdoc/;
    const offenders = files(root).filter((file) => /\.(tsx?|jsx?)$/.test(file) && sinks.test(readFileSync(file, 'utf8')));
    expect(offenders).toEqual([]);
  });
});
