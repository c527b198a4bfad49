// The main screen in the built page with the mock bridge and the page's clock
// under the test's control: the launch phase through the play bar, the crash
// details, the status poll, the profile menu and the top links.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  account, artifacts, calls, emit, frame, latest, mainScreen, mainScreenEvents, markup, overflow, release, settle, waitScreen, withPage,
} from './page.mjs';

const named = async (page, ...names) => (await calls(page)).filter(([c]) => names.includes(c));

// What the play bar shows.
const readBar = () => {
  const button = document.querySelector('.play-button');
  const fill = document.querySelector('.status .bar > div');
  return {
    button: `${button.className}: ${button.textContent}${button.disabled ? ' (disabled)' : ''}`,
    status: `${document.querySelector('.status').className}: ${document.querySelector('.status-text').textContent}`,
    link: document.querySelector('.status-line button')?.textContent ?? null,
    bar: fill ? (fill.parentElement.classList.contains('indeterminate') ? 'moving' : fill.style.width) : null,
  };
};
const bar = (page) => page.evaluate(readBar);
// Waits a while for the bar to show what is expected, then compares.
const waitBar = async (page, expected) => {
  await page.evaluate(`window.__bar = ${readBar}`);
  await page.waitForFunction((want) => JSON.stringify(window.__bar()) === want, JSON.stringify(expected), { timeout: 5000 })
    .catch(() => {});
  assert.deepEqual(await bar(page), expected);
};

const idle = { button: 'play-button: Играть', status: 'status idle: Готово к запуску', link: null, bar: null };
const launching = (button, text, width) => ({
  button: `play-button loading: ${button} (disabled)`, status: `status busy: ${text}`, link: 'Отменить', bar: width,
});
const running = (elapsed) => ({
  button: 'play-button in-game: В игре (disabled)', status: `status ok: Игра запущена · ${elapsed}`, link: 'Закрыть игру', bar: '100%',
});
const failed = (text, link = null) => ({ button: 'play-button: Играть', status: `status error: ${text}`, link, bar: null });
// The payloads as the launcher sends them: each names its game by number.
const ended = (game = 1) => ({ game, profile: 'zelvik' });
const crash = { cause: 'OutOfMemoryError', game: 1, kind: 'memory', profile: 'zelvik', reason: 'Игре не хватило памяти — уменьшите дальность прорисовки.', report: 'sending', tail: 'java.lang.OutOfMemoryError: Java heap space\n\tat net.minecraft.Client.run' };

// Each scenario: the answers, then steps of an action and the bar it leaves.
const playScenarios = [
  {
    name: 'the whole road: launching with progress values, running with the clock, the game\'s end',
    answers: { play: ['hold'] },
    steps: [
      [(page) => page.click('.play-button'), launching('Загрузка', 'Готовим игру…', 'moving')],
      [(page) => emit(page, 'launch-progress', { stage: 'auth', pct: null, msg: null }), launching('0%', 'Готовим игру…', '2%')],
      [(page) => emit(page, 'launch-progress', { stage: 'auth', pct: 1, msg: 'Проверяем вход в ZELVIK ID…' }),
        launching('1%', 'Проверяем вход в ZELVIK ID…', '2%')],
      [(page) => emit(page, 'launch-progress', { stage: 'assets', pct: 40, msg: 'Скачиваем ресурсы игры…' }),
        launching('40%', 'Скачиваем ресурсы игры…', '40%')],
      [(page) => emit(page, 'launch-progress', { stage: 'launch', pct: 150, msg: 'Игра запущена' }),
        launching('100%', 'Игра запущена', '100%')],
      [(page) => settle(page, 'play', { ok: 'started' }), running('0:00')],
      // The clock ticks each second from the frame after the answer.
      [(page) => page.clock.runFor(59100), running('0:59')],
      [(page) => page.clock.runFor(3541000), running('1:00:00')],
      // Progress after the answer is kept but not shown outside a launch.
      [(page) => emit(page, 'launch-progress', { stage: 'launch', pct: 10, msg: 'поздно' }), running('1:00:00')],
      [(page) => emit(page, 'game-exit', ended(1)), idle],
    ],
    calls: [['play', {}]],
  },
  {
    name: 'a crash: the red line with "Подробнее", cleared by the next launch',
    answers: { play: [{ ok: 'started' }, 'hold'] },
    steps: [
      [(page) => page.click('.play-button'), running('0:00')],
      [(page) => emit(page, 'game-exit', ended(1)), idle],
      [(page) => emit(page, 'game-crash', crash), failed(`Игра закрылась с ошибкой: ${crash.reason}`, 'Подробнее')],
      [(page) => page.click('.play-button'), launching('Загрузка', 'Готовим игру…', 'moving')],
    ],
    calls: [['play', {}], ['play', {}]],
  },
  {
    name: 'a crash analysed late for the game before sticks neither to the new launch nor to its game',
    answers: { play: [{ ok: 'started' }, 'hold'] },
    steps: [
      [(page) => page.click('.play-button'), running('0:00')],
      [(page) => emit(page, 'game-exit', ended(1)), idle],
      [(page) => page.click('.play-button'), launching('Загрузка', 'Готовим игру…', 'moving')],
      [(page) => emit(page, 'game-crash', crash), launching('Загрузка', 'Готовим игру…', 'moving')],
      [(page) => settle(page, 'play', { ok: 'started' }), running('0:00')],
      [(page) => emit(page, 'game-exit', ended(2)), idle],
      [(page) => emit(page, 'game-crash', crash), idle],
    ],
    calls: [['play', {}], ['play', {}]],
  },
  {
    name: 'cancel during the launch: the bar waits for the answer, then shows the cancellation in red',
    answers: { play: ['hold'] },
    steps: [
      [(page) => page.click('.play-button'), launching('Загрузка', 'Готовим игру…', 'moving')],
      [(page) => emit(page, 'launch-progress', { stage: 'install', pct: 20, msg: 'Скачиваем библиотеки…' }),
        launching('20%', 'Скачиваем библиотеки…', '20%')],
      [(page) => page.click('text=Отменить'), launching('20%', 'Скачиваем библиотеки…', '20%')],
      [(page) => settle(page, 'play', { err: 'Установка отменена' }), failed('Установка отменена')],
    ],
    calls: [['play', {}], ['cancel_launch', {}]],
  },
  {
    name: 'cancel too late: the game had started, so the launch ends running',
    answers: { play: ['hold'], cancel_launch: [{ err: 'сбой' }] },
    steps: [
      [(page) => page.click('.play-button'), launching('Загрузка', 'Готовим игру…', 'moving')],
      [(page) => page.click('text=Отменить'), launching('Загрузка', 'Готовим игру…', 'moving')],
      [(page) => settle(page, 'play', { ok: 'started' }), running('0:00')],
    ],
    calls: [['play', {}], ['cancel_launch', {}]],
  },
  {
    name: 'the game dies before play answers: the bar ends idle with the crash line, not running for good',
    answers: { play: ['hold'] },
    steps: [
      [(page) => page.click('.play-button'), launching('Загрузка', 'Готовим игру…', 'moving')],
      [(page) => emit(page, 'launch-progress', { stage: 'launch', pct: 100, msg: 'Игра запущена' }), launching('100%', 'Игра запущена', '100%')],
      [(page) => emit(page, 'game-exit', ended(1)), launching('100%', 'Игра запущена', '100%')],
      [(page) => emit(page, 'game-crash', crash), launching('100%', 'Игра запущена', '100%')],
      [(page) => settle(page, 'play', { ok: 'started' }), failed(`Игра закрылась с ошибкой: ${crash.reason}`, 'Подробнее')],
      [(page) => page.clock.runFor(5000), failed(`Игра закрылась с ошибкой: ${crash.reason}`, 'Подробнее')],
    ],
    calls: [['play', {}]],
  },
  {
    name: 'stopping the game: "В игре" until the game\'s end, then ready without a crash line',
    answers: { play: [{ ok: 'started' }], stop_game: [{ ok: null }] },
    steps: [
      [(page) => page.click('.play-button'), running('0:00')],
      [(page) => page.click('text=Закрыть игру'), running('0:00')],
      [(page) => page.clock.runFor(2100), running('0:02')],
      [(page) => emit(page, 'game-exit', ended(1)), idle],
    ],
    calls: [['play', {}], ['stop_game', {}]],
  },
  {
    name: 'a failed stop shows only once the game is no longer running',
    answers: { play: [{ ok: 'started' }], stop_game: [{ err: 'Запущенной игры нет' }] },
    steps: [
      [(page) => page.click('.play-button'), running('0:00')],
      [(page) => page.click('text=Закрыть игру'), running('0:00')],
      [(page) => emit(page, 'game-exit', ended(1)), failed('Запущенной игры нет')],
    ],
    calls: [['play', {}], ['stop_game', {}]],
  },
  {
    name: 'a refused launch shows its text until the next press',
    answers: { play: [{ err: 'Войдите в ZELVIK ID заново — сессия истекла.' }, 'hold'] },
    steps: [
      [(page) => page.click('.play-button'), failed('Войдите в ZELVIK ID заново — сессия истекла.')],
      [(page) => page.click('.play-button'), launching('Загрузка', 'Готовим игру…', 'moving')],
    ],
    calls: [['play', {}], ['play', {}]],
  },
  {
    name: 'a game already running when the screen appears counts from the appearance',
    answers: { running_games: ['hold'] },
    steps: [
      [(page) => settle(page, 'running_games', { ok: ['zelvik'] }), running('0:00')],
      [(page) => page.clock.runFor(65100), running('1:05')],
    ],
    calls: [],
  },
];

for (const scenario of playScenarios) {
  test(`play bar: ${scenario.name}`, async (t) => {
    const { page, problems } = await mainScreen(t, scenario.answers);
    for (const [act, expected] of scenario.steps) {
      await act(page);
      await waitBar(page, expected);
    }
    assert.deepEqual(await named(page, 'play', 'cancel_launch', 'stop_game'), scenario.calls);
    assert.deepEqual(problems, []);
  });
}

test('play bar: a game that dies before play answers releases sign-out and a held launcher release', async (t) => {
  const { page } = await mainScreen(t, { update_check: [{ ok: latest }, { ok: release() }], play: ['hold'], update_install: ['hold'] });
  await page.click('.play-button');
  await page.clock.runFor(300000);
  await page.waitForSelector('.pending-update');
  assert.equal(await page.textContent('.pending-update'), 'Доступна версия лаунчера 1.0.7 — установится, когда вы выйдете из игры.');
  await page.click('.profile-button');
  assert.equal(await page.isDisabled('text=Выйти из аккаунта'), true);
  await page.click('.profile-button');
  await emit(page, 'game-exit', ended(1));
  await settle(page, 'play', { ok: 'started' });
  await frame(page);
  await waitScreen(page, 'update');
});

test('play bar: the launch warning shows in the hero until the next launch; the page is busy while running', async (t) => {
  const { page } = await mainScreen(t, { play: [{ ok: 'started' }, 'hold'] });
  const warning = 'Выбранная Java 8 слишком старая для Minecraft 1.21.11 — нужна 21 или новее. Запускаем на подходящей Java';
  await emit(page, 'launch-warning', warning);
  await page.waitForSelector('.hero .warning');
  assert.equal(await page.textContent('.hero .warning'), warning);
  await page.click('.play-button');
  await page.waitForSelector('.hero .warning', { state: 'detached' });
  await waitBar(page, running('0:00'));
  await page.click('.profile-button');
  assert.deepEqual(await page.$$eval('.menu [role=menuitem]', (items) => items.map((i) => [i.textContent, i.disabled])),
    [['Настройки', false], ['Папка игры', false], ['Техподдержка', false], ['Выйти из аккаунта', true]]);
});

test('crash details: reason, the log shown as written, the report line, closed and opened again', async (t) => {
  const { page, problems } = await mainScreen(t, { play: [{ ok: 'started' }] });
  await page.click('.play-button');
  await emit(page, 'game-exit', ended(1));
  await emit(page, 'game-crash', { ...crash, report: 'off', reason: markup.markup, tail: markup.multiline });
  await page.click('.status-line >> text=Подробнее');
  const dialog = () => page.evaluate(() => {
    const box = document.querySelector('[role=dialog]');
    return box && [box.getAttribute('aria-label'), box.className, ...[...box.children].slice(1).map((e) => `${e.tagName} ${e.className}: ${e.textContent}`)];
  });
  assert.deepEqual(await dialog(), ['Игра закрылась с ошибкой', 'modal wide', `P error: ${markup.markup}`,
    `PRE crash-log: ${markup.multiline}`, 'P hint: Отчёты выключены в настройках.']);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.modal .error *, .crash-log *').length), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  assert.equal(await page.$eval('.crash-log', (e) => getComputedStyle(e).userSelect), 'text');
  await page.keyboard.press('Escape');
  assert.equal(await dialog(), null);
  await emit(page, 'game-crash', { ...crash, report: 'off', tail: '' });
  await page.click('.status-line >> text=Подробнее');
  assert.deepEqual(await dialog(), ['Игра закрылась с ошибкой', 'modal wide', `P error: ${crash.reason}`, 'P hint: Отчёты выключены в настройках.']);
  await page.click('[role=dialog] [aria-label="Закрыть"]');
  assert.equal(await dialog(), null);
  assert.deepEqual(problems, []);
});

// The dialog says only what the launcher told: the report is on its way until
// the site's verdict on this game's report arrives.
test('crash details: with reports on the last line says sending, then sent or not sent as the site answered', async (t) => {
  for (const [sent, text] of [[true, 'Отчёт уже отправлен разработчикам.'], [false, 'Отчёт разработчикам отправить не удалось.']]) {
    const { page, problems } = await mainScreen(t, { play: [{ ok: 'started' }] });
    await page.click('.play-button');
    await emit(page, 'game-exit', ended(1));
    await emit(page, 'game-crash', crash);
    await page.click('.status-line >> text=Подробнее');
    const hint = () => page.textContent('.modal .hint');
    assert.equal(await hint(), 'Отправляем отчёт разработчикам…');
    await emit(page, 'game-crash-report', { game: 2, sent: !sent });
    await frame(page);
    assert.equal(await hint(), 'Отправляем отчёт разработчикам…');
    await emit(page, 'game-crash-report', { game: 1, sent });
    await page.waitForFunction((want) => document.querySelector('.modal .hint').textContent === want, text);
    assert.deepEqual(problems, []);
  }
});

// The status poll: the hero and the play bar after each answer.
test('status poll: at once and every 30 s; a failure keeps the count; an answer without players waits', async (t) => {
  const { page, problems } = await mainScreen(t, {
    zelvik_status: [{ err: 'Сервер ZELVIK ID недоступен: тайм-аут' }, { ok: { players: { online: 1234, max: 2000 } } },
      { err: 'Сервер ZELVIK ID недоступен: тайм-аут' }, { ok: { motd: 'x' } }],
  });
  const hero = () => page.evaluate(() => [document.querySelector('.online-count').textContent,
    document.querySelector('.server-state').className, document.querySelector('.server-state').textContent,
    document.querySelector('.status-text').textContent]);
  const statusCalls = async () => (await named(page, 'zelvik_status')).length;
  const down = 'Сервер сейчас недоступен — попробуйте позже';
  const expected = [
    ['—', 'server-state down', 'Сервер недоступен', down],
    ['1\u00a0234', 'server-state', 'из 2\u00a0000 мест · сервер работает', 'Готово к запуску'],
    ['1\u00a0234', 'server-state down', 'Сервер недоступен', down],
    ['…', 'server-state', 'Подключаемся к серверу…', 'Готово к запуску'],
  ];
  for (const [index, shown] of expected.entries()) {
    if (index > 0) {
      await page.clock.runFor(29000);
      assert.equal(await statusCalls(), index);
      await page.clock.runFor(1000);
    }
    await page.waitForFunction((n) => window.__calls.filter(([c]) => c === 'zelvik_status').length === n, index + 1);
    await page.waitForFunction((text) => document.querySelector('.server-state').textContent === text, shown[2]);
    assert.deepEqual(await hero(), shown);
  }
  assert.deepEqual(problems, []);
});

// The window hidden in the tray or minimised: the page's visibility.
const setShown = (page, shown) => page.evaluate((visible) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (visible ? 'visible' : 'hidden') });
  document.dispatchEvent(new Event('visibilitychange'));
}, shown);

test('a hidden window rests: the game\'s clock and the status poll stop, and catch up once it is shown', async (t) => {
  const { page, problems } = await mainScreen(t, { play: [{ ok: 'started' }] });
  const statusCalls = async () => (await named(page, 'zelvik_status')).length;
  await page.click('.play-button');
  await waitBar(page, running('0:00'));
  await page.clock.runFor(10100);
  await waitBar(page, running('0:10'));
  assert.equal(await statusCalls(), 1);
  await setShown(page, false);
  await page.clock.runFor(100);
  await page.evaluate(() => {
    window.__changes = 0;
    new MutationObserver(() => window.__changes++).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  // Past two polls and a minute of the clock: nothing is asked or drawn.
  await page.clock.runFor(65000);
  assert.equal(await statusCalls(), 1);
  assert.equal(await page.evaluate(() => window.__changes), 0);
  await setShown(page, true);
  // The last answer is older than 30 s: asked with the next frame; the clock
  // shows the time now.
  await page.clock.runFor(100);
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === 'zelvik_status').length === 2);
  await waitBar(page, running('1:15'));
  await page.clock.runFor(30000);
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === 'zelvik_status').length === 3);
  assert.deepEqual(problems, []);
});

test('start-up calls: version, settings, memory, running games, status and news; none outside the screen\'s life', async (t) => {
  const { page } = await mainScreen(t);
  const names = (await calls(page)).slice(3).map(([c]) => c).sort();
  assert.deepEqual(names, ['announcements', 'app_version', 'get_settings', 'running_games', 'total_ram_mb', 'zelvik_status']);
  await page.click('.profile-button');
  await page.click('text=Выйти из аккаунта');
  await waitScreen(page, 'auth');
  await frame(page);
  assert.deepEqual(await page.evaluate((events) => events.map((e) => window.__mock.listening(e)), mainScreenEvents), [0, 0, 0, 0, 0]);
  const before = (await calls(page)).length;
  await page.clock.runFor(700000);
  assert.deepEqual((await calls(page)).slice(before).map(([c]) => c).filter((c) => c !== 'update_check'), []);
});

test('profile menu: the player, the items in order, the game folder, closing by a press outside', async (t) => {
  const { page, problems } = await mainScreen(t, { open_game_folder: [{ err: 'нет папки' }] });
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.avatar').textContent,
    document.querySelector('.profile-text').innerText, document.querySelector('.profile-button').getAttribute('aria-expanded')]),
  ['S', 'Steve\nZELVIK ID 100001', 'false']);
  await page.click('.profile-button');
  assert.equal(await page.getAttribute('.profile-button', 'aria-expanded'), 'true');
  assert.deepEqual(await page.$$eval('.menu > *', (items) => items.map((i) => i.tagName === 'HR' ? '—' : i.textContent)),
    ['Настройки', 'Папка игры', 'Техподдержка', '—', 'Выйти из аккаунта']);
  await page.click('text=Папка игры');
  assert.equal(await page.locator('.menu').count(), 0);
  assert.deepEqual(await named(page, 'open_game_folder'), [['open_game_folder', {}]]);
  await page.click('.profile-button');
  await page.mouse.click(500, 300);
  assert.equal(await page.locator('.menu').count(), 0);
  await page.click('.profile-button');
  await page.click('.profile-button');
  assert.equal(await page.locator('.menu').count(), 0);
  assert.deepEqual(problems, []);
});

test('streamer mode: bullets for the nick and the ID in the profile and the facts; the build is never masked', async (t) => {
  const { page } = await mainScreen(t, { get_settings: [{ ok: { streamerMode: true } }] });
  await page.waitForFunction(() => document.querySelector('.avatar').textContent === '•');
  assert.equal(await page.evaluate(() => document.querySelector('.profile-text').innerText), '••••••\nZELVIK ID ••••••');
  assert.deepEqual(await page.$$eval('.fact', (facts) => facts.map((f) => [f.querySelector('span').textContent, f.querySelector('b').textContent])),
    [['Персонаж', '••••••'], ['ZELVIK ID', '••••••'], ['Сборка', '1.21.11 · Fabric']]);
});

// Signing out waits for the account server (up to its time limit): the screen
// says so and starts nothing meanwhile, and a release found meanwhile waits
// for the sign-in screen instead of being held out of sight.
test('sign-out: the screen waits and starts nothing; a release found meanwhile comes after it', async (t) => {
  const { page, problems } = await mainScreen(t, {
    zelvik_logout: ['hold'], update_check: [{ ok: latest }, { ok: release() }], update_install: ['hold'],
  });
  await page.click('.profile-button');
  await page.click('.menu >> text=Выйти из аккаунта');
  await waitBar(page, { button: 'play-button: Играть (disabled)', status: 'status busy: Выходим из аккаунта…', link: null, bar: 'moving' });
  assert.equal(await page.isDisabled('.profile-button'), true);
  await page.$eval('.play-button', (button) => button.click());
  await page.clock.runFor(300000);
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === 'update_check').length === 2);
  await frame(page);
  assert.equal(await page.evaluate(() => !!document.querySelector('.main-screen') && !document.querySelector('.pending-update')), true);
  await settle(page, 'zelvik_logout', { ok: null });
  await waitScreen(page, 'update');
  await frame(page);
  assert.deepEqual((await named(page, 'play', 'zelvik_logout', 'update_install')).map(([c]) => c), ['zelvik_logout', 'update_install']);
  assert.deepEqual(problems, []);
});

// Play and sign-out pressed in the same moment (before the menu could show
// the game as launching): the launch is cancelled and its answer awaited.
test('sign-out: a launch in progress is cancelled and awaited; a game that started all the same keeps the player signed in', async (t) => {
  for (const [answer, screen, calls] of [
    [{ err: 'Запуск отменён' }, 'auth', ['play', 'cancel_launch', 'zelvik_logout']],
    [{ ok: 'started' }, 'main', ['play', 'cancel_launch']],
  ]) {
    const { page, problems } = await mainScreen(t, { play: ['hold'] });
    await page.click('.profile-button');
    await page.evaluate(() => {
      document.querySelector('.play-button').click();
      [...document.querySelectorAll('.menu [role=menuitem]')].find((item) => item.textContent === 'Выйти из аккаунта').click();
    });
    await waitBar(page, { button: 'play-button loading: Загрузка (disabled)', status: 'status busy: Выходим из аккаунта…', link: null, bar: 'moving' });
    assert.deepEqual((await named(page, 'play', 'cancel_launch', 'zelvik_logout')).map(([c]) => c), ['play', 'cancel_launch']);
    await settle(page, 'play', answer);
    await waitScreen(page, screen);
    if (screen === 'main') {
      await waitBar(page, running('0:00'));
      await page.click('.profile-button');
      assert.equal(await page.isDisabled('.menu >> text=Выйти из аккаунта'), true);
    }
    assert.deepEqual((await named(page, 'play', 'cancel_launch', 'zelvik_logout')).map(([c]) => c), calls);
    assert.deepEqual(problems, []);
  }
});

// Records, before any frame could show it, every moment the nick or the ID
// stands in clear in the profile, the hero's facts or the settings' side bar.
const identityWatch = () => {
  window.__identitySeen = [];
  new MutationObserver(() => {
    for (const element of document.querySelectorAll('.profile-text, .facts, .side-profile, .side-foot')) {
      if (/Steve|100001/.test(element.textContent)) window.__identitySeen.push(element.className);
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
};

test('streamer mode: the nick and the ID stay masked from the first frame, at start and at sign-in, until the settings are known', async (t) => {
  const masked = '••••••\nZELVIK ID ••••••';
  const cases = [
    ['at start, streamer mode on', { ok: account }, { ok: { streamerMode: true } }, masked],
    ['at start, streamer mode off', { ok: account }, { ok: { streamerMode: false } }, 'Steve\nZELVIK ID 100001'],
    ['at start, the settings unreadable', { ok: account }, { err: 'Нет доступа к файлу настроек' }, masked],
    ['at sign-in, streamer mode on', { ok: null }, { ok: { streamerMode: true } }, masked],
  ];
  for (const [name, session, settings, after] of cases) {
    const { page, problems } = await withPage(t, {
      answers: { update_check: [{ ok: latest }], zelvik_session: [session], zelvik_login: [{ ok: account }], get_settings: ['hold'] },
      init: identityWatch,
    });
    if (!session.ok) {
      await waitScreen(page, 'auth');
      await page.getByLabel('ZELVIK ID или ник', { exact: true }).fill('Steve');
      await page.getByLabel('Пароль', { exact: true }).fill('secret123');
      await page.getByLabel('Пароль', { exact: true }).press('Enter');
    }
    await waitScreen(page, 'main');
    const shown = () => page.evaluate(() => [document.querySelector('.avatar').textContent, document.querySelector('.profile-text').innerText,
      ...[...document.querySelectorAll('.fact b')].map((b) => b.textContent)]);
    assert.deepEqual(await shown(), ['•', masked, '••••••', '••••••', '1.21.11 · Fabric'], name);
    await page.click('.profile-button');
    await page.click('.menu >> text=Настройки');
    await page.waitForSelector('.settings-window');
    assert.deepEqual(await page.evaluate(() => window.__identitySeen), [], name);
    await settle(page, 'get_settings', settings);
    await page.waitForFunction((want) => document.querySelector('.profile-text').innerText === want, after);
    assert.equal(await page.evaluate(() => window.__identitySeen.length > 0), after !== masked, name);
    assert.deepEqual(problems, [], name);
  }
});

test('top links open the forum and the site; a narrow window keeps only the forum', async (t) => {
  const { page } = await mainScreen(t, { open_link: [{ err: 'Эту ссылку открыть нельзя.' }] });
  await page.click('text=Форум');
  await page.click('text=Сайт');
  assert.deepEqual(await named(page, 'open_link'), [['open_link', { url: 'https://forum.zelvikrp.ru/' }], ['open_link', { url: 'https://zelvikrp.ru/' }]]);
  await page.setViewportSize({ width: 860, height: 600 });
  assert.deepEqual(await page.$$eval('.top-link', (links) => links.map((l) => l.checkVisibility())), [true, false]);
  await page.setViewportSize({ width: 861, height: 600 });
  assert.deepEqual(await page.$$eval('.top-link', (links) => links.map((l) => l.checkVisibility())), [true, true]);
});

// The main screen idle, launching at 40 %, running and with the crash details,
// at the start size and at the smallest window, kept as pictures. The content
// area (in a narrow window), the news list and the crash log are made to scroll.
test('the main screen fits 1000 × 600 and 760 × 440 without overflow', async (t) => {
  const story = 'Сегодня вечером на сервере ярмарка: торговцы со всех городов, конкурсы и призы.\nНачало в 19:00 у ратуши.';
  const announcements = [
    { id: 1, title: 'Техработы в ночь на субботу', body: 'Сервер перезапустится в 03:00 и будет недоступен около часа.', level: 'important', pinned: true, link: null, createdAt: '2026-03-01T10:00:00Z', updatedAt: '2026-03-05T10:00:00Z' },
    { id: 2, title: 'Ярмарка у ратуши', body: `${story}\n${story}`, level: 'info', pinned: false, link: { url: 'https://zelvikrp.ru/fair', text: 'Подробнее о ярмарке' }, createdAt: '2026-02-27T10:00:00Z', updatedAt: '' },
    { id: 3, title: 'Новые правила торговли', body: 'Обновили правила рынка.', level: 'warning', pinned: false, link: { url: 'https://zelvikrp.ru/rules', text: '' }, createdAt: '2026-02-20T10:00:00Z', updatedAt: '' },
  ];
  const tail = Array.from({ length: 40 }, (_, i) => `[12:00:${String(i).padStart(2, '0')}] [Render thread/ERROR]: java.lang.OutOfMemoryError: Java heap space at net.minecraft.client.renderer.LevelRenderer.renderLevel(LevelRenderer.java:${1000 + i})`).join('\n');
  const scrollers = ['.content', '.news-list', '.crash-log'];
  for (const size of [{ width: 1000, height: 600 }, { width: 760, height: 440 }]) {
    const tag = `${size.width}x${size.height}`;
    const shots = [
      ['main-idle', {}, async () => {}],
      ['main-launching', { play: ['hold'] }, async (page) => {
        await page.click('.play-button');
        await emit(page, 'launch-progress', { stage: 'assets', pct: 40, msg: 'Скачиваем ресурсы игры… 1 532 из 3 830' });
        await page.waitForSelector('text=40%');
      }],
      ['main-running', { play: [{ ok: 'started' }] }, async (page) => {
        await page.click('.play-button');
        await page.clock.runFor(754100);
        await page.waitForSelector('text=Игра запущена · 12:34');
      }],
      ['main-crash', { play: [{ ok: 'started' }] }, async (page) => {
        await page.click('.play-button');
        await emit(page, 'game-exit', ended(1));
        await emit(page, 'game-crash', { ...crash, tail });
        await page.click('.status-line >> text=Подробнее');
        await page.waitForSelector('.crash-log');
      }],
    ];
    for (const [name, answers, act] of shots) {
      const { page, problems } = await mainScreen(t, {
        zelvik_status: [{ ok: { players: { online: 1234, max: 2000 } } }], announcements: [{ ok: announcements }], ...answers,
      }, { size, reducedMotion: 'reduce' });
      await page.waitForSelector('.news-item');
      await act(page);
      await frame(page);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(artifacts, `${name}-${tag}.png`) });
      assert.deepEqual(await overflow(page, scrollers), [], `${name} at ${tag}`);
      assert.deepEqual(problems, []);
    }
  }
});
