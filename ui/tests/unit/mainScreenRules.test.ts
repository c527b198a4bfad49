import { describe, expect, it } from 'vitest';
import { playersOf, serverSummary } from '../../src/main/serverStatus';
import { defaultSettings, settingsFrom } from '../../src/main/settingsRecord';
import { isLong, levelLabel, newsDate, shownDate } from '../../src/news/newsItems';
import { feedbackReady } from '../../src/feedback/FeedbackForm';
import type { Announcement } from '../../src/records';

const nbsp = '\u00a0';

describe('the hero from the status answers', () => {
  it.each<[string, unknown, boolean | null, string, string, boolean]>([
    ['counts, server up', { players: { online: 1234, max: 2000 } }, true, `1${nbsp}234`, `из 2${nbsp}000 мест · сервер работает`, false],
    ['counts, then a failure', { players: { online: 1234, max: 2000 } }, false, `1${nbsp}234`, 'Сервер недоступен', true],
    ['a failure before any answer', null, false, '—', 'Сервер недоступен', true],
    ['no answer yet', null, null, '…', 'Подключаемся к серверу…', false],
    ['an answer without players', {}, true, '…', 'Подключаемся к серверу…', false],
    ['players without numbers count as none', { players: { online: '12', max: null } }, true, '…', 'Подключаемся к серверу…', false],
  ])('%s', (_name, answer, serverUp, count, line, down) => {
    expect(serverSummary(playersOf(answer), serverUp)).toEqual({ count, line, down });
  });

  it.each([[1, 'места'], [21, 'места'], [101, 'места'], [11, 'мест'], [111, 'мест'], [12, 'мест'], [5, 'мест'], [22, 'мест']])(
    'a capacity of %i takes %s', (max, word) => {
      expect(serverSummary({ online: 0, max }, true).line).toBe(`из ${max} ${word} · сервер работает`);
    });
});

describe('the settings record', () => {
  it('takes each key from the answer, the default where it is missing or null', () => {
    expect(settingsFrom({ ramMb: 4096, streamerMode: true, sendReports: null, extra: 1 })).toEqual({
      ...defaultSettings, ramMb: 4096, streamerMode: true,
    });
    expect(settingsFrom(null)).toEqual(defaultSettings);
  });
});

describe('news items', () => {
  it.each([
    ['2026-03-05T12:00:00', '5 марта'],
    ['2026-12-31T10:00:00', '31 декабря'],
    ['', ''],
    ['вчера', ''],
    [null, ''],
  ])('the date of %j is %j', (text, shown) => expect(newsDate(text)).toBe(shown));

  it('shows the change date, else the creation date', () => {
    const item = (createdAt: string, updatedAt: string) => ({ createdAt, updatedAt }) as Announcement;
    expect(shownDate(item('2026-01-02T10:00:00', '2026-02-03T10:00:00'))).toBe('3 февраля');
    expect(shownDate(item('2026-01-02T10:00:00', ''))).toBe('2 января');
    expect(shownDate(item('', ''))).toBe('');
  });

  it.each([
    ['a'.repeat(160), false],
    ['a'.repeat(161), true],
    [`${'a'.repeat(80)}\n${'b'.repeat(40)}\n${'c'.repeat(38)}`, false],
    ['a\nb\nc\nd', true],
    ['🙂'.repeat(81), true],
    ['', false],
  ])('a body of %j is long: %s', (body, long) => expect(isLong(body)).toBe(long));

  it.each([['important', 'Важно'], ['warning', 'Внимание'], ['info', ''], ['other', ''], [null, '']])(
    'the level %j has the badge %j', (level, label) => expect(levelLabel(level)).toBe(label));
});

describe('the support form', () => {
  it.each([['  abcd  ', false], [' abcde ', true], ['     ', false], ['abcde', true]])('%j is ready: %s', (text, ready) => {
    expect(feedbackReady(text)).toBe(ready);
  });
});
