// The root's start flow, the boot and update screens, the window buttons and
// outside text, in the built page with the mock bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  account, artifacts, calls, callsBesideMain, commandNames, freeze, latest, markup, overflow, release, shownScreen, waitScreen, withPage,
} from './page.mjs';

test('start: no release and a saved session lead to the main screen; the update notice shows as a toast for 6 s', async (t) => {
  const { page, problems } = await withPage(t, {
    answers: { update_notice: [{ ok: '1.0.6' }], update_check: [{ ok: latest }], zelvik_session: [{ ok: account }] },
  });
  await waitScreen(page, 'main');
  assert.deepEqual(await callsBesideMain(page), [['update_notice', {}], ['update_check', {}], ['zelvik_session', {}]]);
  assert.equal(await page.textContent('.toast'), 'Лаунчер обновлён до версии 1.0.6');
  // From here on the page's time moves only when the test moves it.
  await freeze(page);
  await page.clock.runFor(5500);
  assert.equal(await page.locator('.toast').count(), 1);
  await page.clock.runFor(600);
  await page.waitForSelector('.toast', { state: 'detached' });
  assert.equal(await page.evaluate(() => document.fonts.check('14px Geist')), true);
  assert.equal(await page.evaluate(() => document.fonts.ready.then(() => [...document.fonts].some((f) => f.family === 'Geist' && f.status === 'loaded'))), true);
  assert.deepEqual(problems, []);
});

test('start: the toast goes at once when clicked', async (t) => {
  const { page } = await withPage(t, {
    answers: { update_notice: [{ ok: '1.0.6' }], update_check: [{ ok: latest }], zelvik_session: [{ ok: account }] },
  });
  await page.click('.toast');
  await page.waitForSelector('.toast', { state: 'detached' });
});

test('start: without a session, or with a failed session check, the sign-in screen', async (t) => {
  for (const [session, notice] of [[{ ok: null }, null], [{ err: 'Сервер ZELVIK ID недоступен: тайм-аут' }, 'Сервер ZELVIK ID недоступен: тайм-аут']]) {
    const { page, problems } = await withPage(t, { answers: { update_check: [{ ok: latest }], zelvik_session: [session] } });
    await waitScreen(page, 'auth');
    assert.deepEqual(await commandNames(page), ['update_notice', 'update_check', 'zelvik_session']);
    assert.equal(await page.locator('.error.soft').count(), notice ? 1 : 0);
    if (notice) assert.equal(await page.textContent('.error.soft'), notice);
    assert.deepEqual(problems, []);
  }
});

test('start: an offline update check goes on to the session check', async (t) => {
  const { page } = await withPage(t, {
    answers: { update_check: [{ ok: { ...latest, status: 'offline', error: 'нет связи' } }], zelvik_session: [{ ok: account }] },
  });
  await waitScreen(page, 'main');
  assert.deepEqual((await callsBesideMain(page)).map(([name]) => name), ['update_notice', 'update_check', 'zelvik_session']);
});

test('start: outside the shell the sign-in screen shows at once and its window buttons do nothing', async (t) => {
  const { page, problems } = await withPage(t);
  await waitScreen(page, 'auth');
  assert.equal(await page.evaluate(() => window.__ZELVIK__ === undefined), true);
  await page.click('button[aria-label="Свернуть"]');
  await page.click('button[aria-label="Закрыть"]');
  await page.clock.runFor(300000);
  assert.equal(await shownScreen(page), 'auth');
  assert.deepEqual(problems, []);
});

test('the window buttons minimise and close through the bridge; the drag regions are marked', async (t) => {
  const { page } = await withPage(t, { answers: { update_check: [{ ok: latest }], zelvik_session: [{ ok: account }] } });
  await waitScreen(page, 'main');
  await page.click('button[aria-label="Свернуть"]');
  await page.click('button[aria-label="Закрыть"]');
  assert.deepEqual((await commandNames(page)).slice(-2), ['window:minimize', 'window:close']);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('[data-zelvik-drag-region]')].map((e) => e.className)),
    ['topbar', 'topbar-logo']);
  assert.equal(await page.locator('.win-buttons[data-zelvik-drag-region], .win-buttons [data-zelvik-drag-region]').count(), 0);
});

test('a release found at start: the update screen installs it; progress, failure, retry and skip', async (t) => {
  const { page, problems } = await withPage(t, {
    answers: {
      update_check: [{ ok: release() }],
      update_install: ['hold'],
      zelvik_session: [{ ok: null }],
      open_link: [{ err: 'Эту ссылку открыть нельзя.' }],
    },
  });
  await waitScreen(page, 'update');
  const meter = () => page.evaluate(() => [document.querySelector('.meter .bar > div')?.style.width, document.querySelector('.meter p')?.textContent]);
  await page.waitForFunction(() => window.__mock.listening('update-progress') === 1);
  assert.deepEqual(await meter(), ['2%', 'Готовим обновление…']);
  assert.deepEqual(await commandNames(page), ['update_notice', 'update_check', 'update_install']);
  assert.equal(await page.locator('.auth-card button').count(), 0);

  for (const [payload, width] of [[{ pct: 0, msg: 'Скачиваем обновление… 0 из 10 МБ' }, '2%'],
    [{ pct: 47.5, msg: 'Скачиваем обновление… 5 из 10 МБ' }, '47.5%'], [{ pct: 97, msg: 'Устанавливаем обновление…' }, '97%'],
    [{ pct: 150, msg: 'Перезапуск…' }, '100%'], [{ pct: null, msg: 'Перезапуск…' }, '2%']]) {
    await page.evaluate((p) => window.__mock.emit('update-progress', p), payload);
    assert.deepEqual(await meter(), [width, payload.msg]);
  }

  await page.evaluate(() => window.__mock.settle('update_install', { err: 'Не удалось обновить лаунчер: подпись обновления не сошлась — файл не от нас, установка отменена' }));
  await page.waitForSelector('.auth-card .error');
  assert.equal(await page.locator('.meter').count(), 0);
  assert.equal(await page.textContent('.auth-card .error'), 'Не удалось обновить лаунчер: подпись обновления не сошлась — файл не от нас, установка отменена');
  assert.deepEqual(await page.locator('.auth-card button').allTextContents(), ['Повторить', 'Скачать лаунчер заново', 'Продолжить без обновления']);

  await page.click('text=Скачать лаунчер заново');
  await page.click('text=Повторить');
  await page.waitForSelector('.meter');
  assert.deepEqual(await meter(), ['2%', 'Готовим обновление…']);
  assert.equal(await page.locator('.auth-card .error').count(), 0);
  await page.evaluate(() => window.__mock.settle('update_install', { err: 'Обновление уже устанавливается.' }));
  await page.click('text=Продолжить без обновления');
  await waitScreen(page, 'auth');
  assert.deepEqual((await calls(page)).slice(3), [
    ['open_link', { url: 'https://zelvikrp.ru/launcher' }], ['update_install', {}], ['zelvik_session', {}]]);
  assert.equal(await page.evaluate(() => window.__mock.listening('update-progress')), 0);
  assert.deepEqual(problems, []);
});

test('a mandatory release offers no way on without it', async (t) => {
  const { page } = await withPage(t, {
    answers: { update_check: [{ ok: release({ mandatory: true }) }], update_install: [{ err: 'Сначала нужно проверить обновления.' }] },
  });
  await page.waitForSelector('.auth-card .error');
  assert.equal(await page.textContent('.auth-card .hint'), 'Обязательное обновление: без него на сервер не зайти.');
  assert.equal(await page.locator('text=Продолжить без обновления').count(), 0);
});

test('the periodic check: every 5 minutes; a skipped version is ignored, a newer one replaces the main screen', async (t) => {
  const { page } = await withPage(t, {
    answers: {
      update_check: [{ ok: release() }, { ok: release() }, { ok: release({ latest: '1.0.8' }) }],
      update_install: [{ err: 'Не удалось обновить лаунчер: нет связи' }],
      zelvik_session: [{ ok: account }],
    },
  });
  await page.click('text=Продолжить без обновления');
  await waitScreen(page, 'main');
  await page.clock.runFor(300000);
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === 'update_check').length === 2);
  assert.equal(await shownScreen(page), 'main');
  await page.clock.runFor(300000);
  await waitScreen(page, 'update');
  assert.equal(await page.textContent('.version-jump b'), '1.0.8');
});

test('site and server text shows literally: markup and script tags stay text', async (t) => {
  const { page, problems } = await withPage(t, {
    answers: { update_check: [{ ok: release({ notes: markup.multiline }) }], update_install: [{ err: markup.markup }] },
  });
  await page.waitForSelector('.auth-card .error');
  assert.equal(await page.textContent('.update-notes'), markup.multiline);
  assert.equal(await page.textContent('.auth-card .error'), markup.markup);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.update-notes *, .auth-card .error *').length), 0);

  const auth = await withPage(t, { answers: { update_check: [{ ok: latest }], zelvik_session: [{ err: markup.markup }] } });
  await waitScreen(auth.page, 'auth');
  assert.equal(await auth.page.textContent('.error.soft'), markup.markup);
  assert.equal(await auth.page.evaluate(() => document.querySelectorAll('.error.soft *').length), 0);
  for (const p of [page, auth.page]) assert.equal(await p.evaluate(() => window.__injected), undefined);
  assert.deepEqual([...problems, ...auth.problems], []);
});

test('reduced motion: the boot bar stands still at the left end', async (t) => {
  const { page } = await withPage(t, { answers: { update_check: ['hold'] }, reducedMotion: 'reduce' });
  await waitScreen(page, 'boot');
  const fill = await page.evaluate(() => {
    const style = getComputedStyle(document.querySelector('.bar.indeterminate > div'));
    return [style.animationName, style.transform];
  });
  assert.deepEqual(fill, ['none', 'none']);
});

// The boot screen and the update screen (installing with notes, and failed)
// at the start size and at the smallest window, kept as pictures.
test('the boot and update screens fit 1000 × 600 and 760 × 440 without overflow', async (t) => {
  const notes = 'Что нового:\n— быстрее запуск\n— исправлен вход';
  for (const size of [{ width: 1000, height: 600 }, { width: 760, height: 440 }]) {
    const tag = `${size.width}x${size.height}`;
    const shots = [
      ['boot', { update_check: ['hold'] }, '.boot'],
      ['update-progress', { update_check: [{ ok: release({ notes }) }], update_install: ['hold'] }, '.meter'],
      ['update-error', { update_check: [{ ok: release() }], update_install: [{ err: 'Не удалось обновить лаунчер: сервер прислал странный размер файла' }] }, '.auth-card .error'],
    ];
    for (const [name, answers, ready] of shots) {
      const { page, problems } = await withPage(t, { answers, size, reducedMotion: 'reduce' });
      await page.waitForSelector(ready);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(artifacts, `${name}-${tag}.png`) });
      assert.deepEqual(await overflow(page), [], `${name} at ${tag}`);
      assert.deepEqual(problems, []);
    }
  }
});
