// The news card of the main screen with the mock bridge: what each item
// shows, loading and refreshing every 10 minutes, failures, long texts and links.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, frame, mainScreen, markup, settle } from './page.mjs';

const item = (id, more = {}) => ({
  id, title: `Новость ${id}`, body: '', level: 'info', pinned: false, link: null, createdAt: '', updatedAt: '', ...more,
});

// Each item as the player sees it: classes, the meta row, heading, text and actions.
const news = (page) => page.evaluate(() => {
  const list = document.querySelector('.news-list');
  if (list.querySelector('.skeleton')) return [...list.children].map((e) => e.className);
  const empty = list.querySelector('.empty');
  if (empty) return `${empty.className}: ${empty.textContent}`;
  return [...list.querySelectorAll('article')].map((a) => ({
    classes: a.className,
    meta: [...a.querySelector('.news-meta').children].map((e) => `${e.className}: ${e.textContent}`),
    title: a.querySelector('h3').textContent,
    body: a.querySelector('.news-body') ? `${a.querySelector('.news-body').className}: ${a.querySelector('.news-body').textContent}` : null,
    actions: a.querySelector('.news-actions') ? [...a.querySelectorAll('.news-actions button')].map((b) => b.textContent) : null,
  }));
});
const newsCalls = async (page) => (await calls(page)).filter(([c]) => c === 'announcements').map(([, args]) => args.refresh);
const waitNews = (page, test) => page.waitForFunction(test);

const long = 'а'.repeat(161);
const exactly = `${'а'.repeat(80)}\n${'б'.repeat(40)}\n${'в'.repeat(38)}`;

test('news: every item as the launcher orders it, with badges, dates, text and actions', async (t) => {
  const answer = [
    item(7, { level: 'important', pinned: true, title: 'Техработы', body: 'Сервер перезапустится в 03:00.', createdAt: '2026-03-01T10:00:00Z', updatedAt: '2026-03-05T10:00:00Z' }),
    item('x1', { level: 'info', pinned: true, createdAt: '2026-02-10T10:00:00Z' }),
    item(3, { level: 'warning', body: exactly, link: { url: 'https://zelvikrp.ru/rules', text: '' } }),
    item(4, { body: long, link: { url: 'https://zelvikrp.ru/event', text: 'Подробности ивента' }, updatedAt: 'вчера' }),
    item(5, { body: 'раз\nдва\nтри\nчетыре' }),
  ];
  const { page, problems } = await mainScreen(t, { announcements: [{ ok: answer }], open_link: [{ err: 'Эту ссылку открыть нельзя.' }] });
  await waitNews(page, () => document.querySelectorAll('.news-item').length === 5);
  assert.deepEqual(await news(page), [
    { classes: 'news-item lvl-important', meta: ['badge: Важно', 'badge pinned: Закреплено', 'news-date: 5 марта'], title: 'Техработы',
      body: 'news-body: Сервер перезапустится в 03:00.', actions: null },
    { classes: 'news-item lvl-info', meta: ['badge pinned: Закреплено', 'news-date: 10 февраля'], title: 'Новость x1', body: null, actions: null },
    { classes: 'news-item lvl-warning', meta: ['badge: Внимание', 'news-date: '], title: 'Новость 3', body: `news-body: ${exactly}`,
      actions: ['Открыть ↗'] },
    { classes: 'news-item lvl-info', meta: ['news-date: '], title: 'Новость 4', body: `news-body clamp: ${long}`,
      actions: ['Подробнее', 'Подробности ивента ↗'] },
    { classes: 'news-item lvl-info', meta: ['news-date: '], title: 'Новость 5', body: 'news-body clamp: раз\nдва\nтри\nчетыре',
      actions: ['Подробнее'] },
  ]);
  assert.deepEqual(await page.$eval('.news', (e) => [e.tagName, e.className, e.getAttribute('aria-label'), e.querySelector('h2').className,
    e.querySelector('h2').textContent]), ['SECTION', 'news panel', 'Новости', 'panel-title', 'Новости']);
  // A clamped text shows three lines; an opened one all of them.
  const lines = () => page.$$eval('.news-body', (bodies) => bodies.map((b) => Math.round(b.clientHeight / parseFloat(getComputedStyle(b).lineHeight))));
  assert.deepEqual((await lines()).slice(-2), [3, 3]);
  await page.click('.news-item:nth-child(5) >> text=Подробнее');
  assert.deepEqual((await news(page))[4].actions, ['Свернуть']);
  assert.deepEqual((await lines()).slice(-2), [3, 4]);
  await page.click('text=Подробности ивента ↗');
  await page.click('text=Открыть ↗');
  assert.deepEqual((await calls(page)).filter(([c]) => c === 'open_link'),
    [['open_link', { url: 'https://zelvikrp.ru/event' }], ['open_link', { url: 'https://zelvikrp.ru/rules' }]]);
  assert.equal(await page.$$eval('.news button', (buttons) => buttons.every((b) => b.type === 'button')), true);
  assert.deepEqual(problems, []);
});

test('news: placeholders while loading; a failed first answer shows the empty text, a later refresh fills it', async (t) => {
  const { page, problems } = await mainScreen(t, { announcements: ['hold'] });
  assert.deepEqual(await news(page), ['skeleton', 'skeleton short']);
  await settle(page, 'announcements', { err: 'сбой' });
  await waitNews(page, () => document.querySelector('.news .empty'));
  assert.equal(await news(page), 'muted empty: Пока новостей нет — загляните позже.');
  await page.clock.runFor(600000);
  await settle(page, 'announcements', { ok: [item(1)] });
  await waitNews(page, () => document.querySelectorAll('.news-item').length === 1);
  assert.deepEqual(await newsCalls(page), [false, true]);
  assert.deepEqual(problems, []);
});

test('news: refreshed every 10 minutes in place; a failed refresh keeps the items; an opened item stays open', async (t) => {
  const first = [item(1, { body: long }), item(2)];
  const { page } = await mainScreen(t, {
    announcements: [{ ok: first }, { err: 'сбой' }, { ok: [item(9), { ...first[0], title: 'Обновлено' }] }, { ok: [] }],
  });
  await waitNews(page, () => document.querySelectorAll('.news-item').length === 2);
  await page.click('text=Подробнее');
  const before = await news(page);
  await page.clock.runFor(599000);
  assert.deepEqual(await newsCalls(page), [false]);
  await page.clock.runFor(1000);
  await frame(page);
  assert.deepEqual(await newsCalls(page), [false, true]);
  assert.deepEqual(await news(page), before);
  await page.clock.runFor(600000);
  await waitNews(page, () => document.querySelector('.news-item h3').textContent === 'Новость 9');
  assert.deepEqual((await news(page)).map((n) => [n.title, n.body, n.actions]),
    [['Новость 9', null, null], ['Обновлено', `news-body: ${long}`, ['Свернуть']]]);
  await page.clock.runFor(600000);
  await waitNews(page, () => document.querySelector('.news .empty'));
  assert.deepEqual(await newsCalls(page), [false, true, true, true]);
});

test('news: titles, texts and link captions with markup stay text', async (t) => {
  const { page, problems } = await mainScreen(t, {
    announcements: [{ ok: [item(1, { title: markup.markup, body: markup.multiline, link: { url: 'https://zelvikrp.ru/', text: markup.markup } })] }],
  });
  await waitNews(page, () => document.querySelector('.news-item'));
  const [shown] = await news(page);
  assert.deepEqual([shown.title, shown.body, shown.actions], [markup.markup, `news-body: ${markup.multiline}`, [`${markup.markup} ↗`]]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.news-item h3 *, .news-body *, .news-actions button *').length), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  assert.deepEqual(problems, []);
});
