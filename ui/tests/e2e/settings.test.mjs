// The settings window over the main screen, with the mock bridge and the
// page's clock under the test's control: the frame and its tabs, the general
// tab's settings and actions, the admin gesture, the unlock form, the admin
// tab's switches and the rename tool; pictures of each tab at two sizes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  account, artifacts, calls, emit, frame, gameFolder, latest, mainScreen, openSettings, overflow, settle, showSettings,
} from './page.mjs';

const named = async (page, ...names) => (await calls(page)).filter(([c]) => names.includes(c));
const until = (page, check, arg) => page.waitForFunction(check, arg, { timeout: 5000 });

// One setting row of the shown tab by its title: its text, its controls and what sits under its line.
const readRow = (title) => {
  const row = [...document.querySelectorAll('.settings-scroll .set-row')].find((r) => r.querySelector('h3').textContent === title);
  const control = (c) => (c.getAttribute('role') === 'switch' ? `switch ${c.getAttribute('aria-checked') === 'true' ? 'on' : 'off'}`
    : c.type === 'range' ? `range ${c.value} of ${c.max}` : c.textContent) + (c.disabled ? ' (disabled)' : '');
  const under = (e) => (e.classList.contains('set-progress') ? `progress ${e.querySelector('.bar > div').style.width}: ${e.querySelector('span').textContent}`
    : e.tagName === 'INPUT' ? control(e) : `${e.className}: ${e.textContent}`);
  return {
    text: row.querySelector('.set-row-text p').textContent,
    controls: [...row.querySelectorAll('.set-row-action button')].map(control),
    below: [...row.children].slice(1).map(under),
  };
};
const row = (page, title) => page.evaluate(readRow, title);
// Waits a while for a row to look as expected, then compares.
const waitRow = async (page, title, expected) => {
  await page.evaluate(`window.__row = ${readRow}`);
  await page.waitForFunction(([t, want]) => JSON.stringify(window.__row(t)) === want, [title, JSON.stringify(expected)], { timeout: 5000 })
    .catch(() => {});
  assert.deepEqual(await row(page, title), expected);
};
const pressIn = (page, title, caption) => page.click(`.settings-scroll .set-row:has(h3:text-is("${title}")) button:text-is("${caption}")`);
const switchIn = (page, title) => page.click(`.settings-scroll .set-row:has(h3:text-is("${title}")) [role=switch]`);
const slide = (page, to) => page.$eval('.set-range', (range, value) => {
  range.value = String(value);
  range.dispatchEvent(new Event('input', { bubbles: true }));
}, to);
const title = (page) => page.textContent('.settings-main > header h2');
const sideTabs = (page) => page.$$eval('.side-nav button', (buttons) => buttons.map((b) => `${b.className}: ${b.textContent}`.trim()));
const savedRecords = async (page) => (await named(page, 'set_settings')).map(([, args]) => args.settings);
// Five clicks on the version at the page's current time open the admin tabs.
const versionClicks = async (page, n) => {
  for (let i = 0; i < n; i++) await page.click('.version-click');
};

const stored = { ramMb: 6144, sendReports: false, streamerMode: false, hideOnLaunch: true, adminSkipUpdates: true,
  adminSkipMods: false, adminNoAutojoin: false };
const generalTitles = ['Режим стримера', 'Сворачивать лаунчер во время игры', 'Отчёты о вылетах', 'Память для игры',
  'Обновления лаунчера', 'Проверка файлов игры', 'Проверка файлов сборки', 'Удаление файлов сервера', 'Папка с логами', 'Папка игры'];
const diskFull = 'Нет места на диске (os error 28)';

test('general: values from get_settings; a switch saves the whole record; a refused save goes back and shows in the dialog', async (t) => {
  const { page, problems } = await openSettings(t, {
    get_settings: [{ ok: stored }], total_ram_mb: [{ ok: 16000 }], app_version: [{ ok: '1.0.6' }],
    set_settings: [{ ok: null }, { err: diskFull }, { ok: null }],
  });
  assert.deepEqual(await page.evaluate(() => {
    const box = document.querySelector('.settings-window');
    return [box.getAttribute('role'), box.getAttribute('aria-label'), document.querySelector('.side-profile').textContent,
      document.querySelector('.side-foot').innerText.replace(/\s+/g, ' ')];
  }), ['dialog', 'Настройки', 'Steve', 'ZELVIK ID 100001 Версия 1.0.6']);
  assert.equal(await title(page), 'Основные настройки');
  assert.deepEqual(await sideTabs(page), ['on: Основные', ': Безопасность']);
  assert.deepEqual(await page.$$eval('.settings-scroll h3', (hs) => hs.map((h) => h.textContent)), generalTitles);
  assert.deepEqual((await row(page, 'Режим стримера')).controls, ['switch off']);
  assert.deepEqual((await row(page, 'Сворачивать лаунчер во время игры')).controls, ['switch on']);
  assert.deepEqual((await row(page, 'Отчёты о вылетах')).controls, ['switch off']);
  assert.deepEqual(await row(page, 'Память для игры'), { text: '6 ГБ из 16 ГБ', controls: [], below: ['range 6144 of 13312'] });

  await switchIn(page, 'Режим стримера');
  await waitRow(page, 'Режим стримера', { text: 'Скрывает ваш ник и ZELVIK ID в лаунчере', controls: ['switch on'], below: [] });
  assert.deepEqual(await page.$$eval('.side-profile b, .side-foot span:first-child b', (bs) => bs.map((b) => `${b.className}: ${b.textContent}`)),
    ['masked: ••••••', 'masked: ••••••']);

  // Refused: the switch is back where it was and the refusal shows under it.
  await switchIn(page, 'Сворачивать лаунчер во время игры');
  await waitRow(page, 'Сворачивать лаунчер во время игры', {
    text: 'Лаунчер уходит в трей и возвращается, когда игра закроется', controls: ['switch on'], below: [`set-result error: ${diskFull}`],
  });
  // The next save clears it and carries the record as it stands.
  await switchIn(page, 'Отчёты о вылетах');
  await waitRow(page, 'Сворачивать лаунчер во время игры', {
    text: 'Лаунчер уходит в трей и возвращается, когда игра закроется', controls: ['switch on'], below: [],
  });
  assert.deepEqual(await savedRecords(page), [
    { ...stored, streamerMode: true },
    { ...stored, streamerMode: true, hideOnLaunch: false },
    { ...stored, streamerMode: true, sendReports: true },
  ]);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.settings-window').count(), 0);
  assert.equal(await page.textContent('.status-text'), 'Готово к запуску');
  assert.equal(await page.textContent('.avatar'), '•');
  assert.deepEqual(problems, []);
});

test('general: the memory slider saves on every move, 1 GiB as 2 GiB, 0 as automatic; a refusal puts it back', async (t) => {
  const { page, problems } = await openSettings(t, {
    get_settings: [{ ok: { ...stored, ramMb: 1500 } }], total_ram_mb: [{ ok: 8192 }],
    set_settings: [{ ok: null }, { ok: null }, { err: diskFull }],
  });
  const memory = 'Память для игры';
  assert.deepEqual(await row(page, memory), { text: '1 ГБ из 8 ГБ', controls: [], below: ['range 2048 of 6144'] });
  await slide(page, 1024);
  await waitRow(page, memory, { text: '2 ГБ из 8 ГБ', controls: [], below: ['range 2048 of 6144'] });
  await slide(page, 0);
  await waitRow(page, memory, { text: 'Авто — лаунчер подберёт сам', controls: [], below: ['range 0 of 6144'] });
  await slide(page, 5120);
  await waitRow(page, memory, { text: 'Авто — лаунчер подберёт сам', controls: [], below: ['range 0 of 6144', `set-result error: ${diskFull}`] });
  assert.deepEqual((await savedRecords(page)).map((r) => r.ramMb), [2048, 0, 5120]);
  assert.deepEqual(problems, []);
});

test('general: a file check shows nothing until progress, then the bar and the result; the next check removes it', async (t) => {
  const { page, problems } = await openSettings(t, { verify_files: ['hold'] });
  const full = 'Проверка файлов игры';
  const mods = 'Проверка файлов сборки';
  const fullText = 'Minecraft, Fabric и Java: поможет, если игра не запускается или вылетает';
  const modsText = 'Моды сервера: поможет, если не прогружаются элементы или не пускает на сервер';
  await pressIn(page, full, 'Проверить файлы');
  await frame(page);
  await until(page, () => window.__mock.listening('launch-progress') === 2);
  assert.deepEqual(await row(page, full), { text: fullText, controls: ['Проверяем… (disabled)'], below: [] });
  // Every other file action waits; the update check waits for the running action too.
  assert.deepEqual((await row(page, mods)).controls, ['Проверить файлы (disabled)']);
  assert.deepEqual((await row(page, 'Удаление файлов сервера')).controls, ['Удалить файлы (disabled)']);
  assert.deepEqual((await row(page, 'Папка игры')).controls, ['Выбрать папку (disabled)']);
  assert.deepEqual((await row(page, 'Обновления лаунчера')).controls, ['Проверить обновления (disabled)']);
  assert.deepEqual((await row(page, 'Папка с логами')).controls, ['Открыть папку']);
  await emit(page, 'launch-progress', { stage: 'verify', pct: null, msg: 'Сверяем библиотеки…' });
  await waitRow(page, full, { text: fullText, controls: ['Проверяем… (disabled)'], below: ['progress 3%: Сверяем библиотеки…'] });
  await emit(page, 'launch-progress', { stage: 'verify', pct: 57, msg: 'Сверяем ресурсы…' });
  await waitRow(page, full, { text: fullText, controls: ['Проверяем… (disabled)'], below: ['progress 57%: Сверяем ресурсы…'] });
  await settle(page, 'verify_files', { ok: 'Все файлы на месте.' });
  await waitRow(page, full, { text: fullText, controls: ['Проверить файлы'], below: ['set-result ok: Все файлы на месте.'] });
  await frame(page);
  assert.equal(await page.evaluate(() => window.__mock.listening('launch-progress')), 1);

  await pressIn(page, mods, 'Проверить файлы');
  await waitRow(page, full, { text: fullText, controls: ['Проверить файлы (disabled)'], below: [] });
  await settle(page, 'verify_files', { err: 'Игра запущена — закройте её, чтобы проверить файлы.' });
  await waitRow(page, mods, { text: modsText, controls: ['Проверить файлы'], below: ['set-result error: Игра запущена — закройте её, чтобы проверить файлы.'] });
  assert.deepEqual(await named(page, 'verify_files'), [['verify_files', { modsOnly: false }], ['verify_files', { modsOnly: true }]]);
  assert.deepEqual(problems, []);
});

test('general: deleting asks first; the folder picker, cancelled and chosen; the log folders; the update check', async (t) => {
  const { page, problems } = await openSettings(t, {
    delete_server_files: [{ ok: 0 }, { ok: 3 }], choose_game_folder: [{ ok: null }, 'hold'],
    open_logs: [{ err: 'Папка не найдена' }], open_game_folder: [{ err: 'Папка не найдена' }],
    // The first answer is the start's own check.
    update_check: [{ ok: latest }, { ok: latest }, { ok: { status: 'offline', error: 'нет сети' } }],
  });
  const del = 'Удаление файлов сервера';
  const delText = 'Если не заходит на сервер — удалите моды и их настройки. Миры, скриншоты и карты останутся';
  await pressIn(page, del, 'Удалить файлы');
  assert.deepEqual(await row(page, del), { text: delText, controls: ['Точно удалить', 'Отмена'], below: [] });
  assert.equal(await page.$eval('.set-confirm', (c) => [...c.children].map((b) => b.className).join(' | ')), 'set-button danger | set-button ghost');
  await pressIn(page, del, 'Отмена');
  assert.deepEqual((await row(page, del)).controls, ['Удалить файлы']);
  await pressIn(page, del, 'Удалить файлы');
  await pressIn(page, del, 'Точно удалить');
  await waitRow(page, del, { text: delText, controls: ['Удалить файлы'], below: ['set-result ok: Удалять нечего — файлов сервера нет.'] });
  await pressIn(page, del, 'Удалить файлы');
  await pressIn(page, del, 'Точно удалить');
  await waitRow(page, del, { text: delText, controls: ['Удалить файлы'], below: ['set-result ok: Файлы удалены — при следующем «Играть» скачаются заново.'] });

  const folder = 'Папка игры';
  const folderText = 'Где лежат Minecraft, моды и миры. При смене всё уже скачанное переедет в новую папку';
  assert.equal(await page.getAttribute('.set-path .path', 'title'), gameFolder);
  await pressIn(page, folder, 'Выбрать папку');
  await waitRow(page, folder, { text: folderText, controls: ['Выбрать папку'], below: [`set-path: Путь${gameFolder}Открыть`, 'set-result ok: Папка не изменилась.'] });
  await pressIn(page, folder, 'Выбрать папку');
  await waitRow(page, folder, { text: folderText, controls: ['Переносим… (disabled)'], below: [`set-path: Путь${gameFolder}Открыть`] });
  await settle(page, 'choose_game_folder', { ok: '/mnt/games/zelvik' });
  await waitRow(page, folder, { text: folderText, controls: ['Выбрать папку'], below: ['set-path: Путь/mnt/games/zelvikОткрыть', 'set-result ok: Готово — игра теперь хранится здесь.'] });
  assert.equal(await page.$eval('.set-path .path', (p) => getComputedStyle(p).userSelect), 'text');

  await pressIn(page, 'Папка с логами', 'Открыть папку');
  await page.click('.set-row > .link:text-is("Логи лаунчера")');
  await page.click('.set-path .link:text-is("Открыть")');
  assert.deepEqual(await named(page, 'open_logs', 'open_game_folder'),
    [['open_logs', { launcher: false }], ['open_logs', { launcher: true }], ['open_game_folder', {}]]);

  const update = 'Обновления лаунчера';
  const updateText = 'Проверьте, доступна ли новая версия лаунчера, и установите её';
  await pressIn(page, update, 'Проверить обновления');
  await waitRow(page, update, { text: updateText, controls: ['Проверить обновления'], below: ['set-result ok: У вас последняя версия — 1.0.6.'] });
  // Starting another action removes the result wherever it was.
  assert.deepEqual((await row(page, folder)).below, [`set-path: Путь/mnt/games/zelvikОткрыть`]);
  await pressIn(page, update, 'Проверить обновления');
  await waitRow(page, update, { text: updateText, controls: ['Проверить обновления'], below: ['set-result error: Не удалось проверить: нет сети'] });
  assert.deepEqual(problems, []);
});

test('general: while a game runs the slider and the file actions wait; switches, update check, logs and support stay', async (t) => {
  const { page, problems } = await mainScreen(t, { play: [{ ok: 'started' }], game_folder_path: [{ err: 'нет папки' }] });
  await page.click('.play-button');
  await page.waitForSelector('.play-button.in-game');
  await showSettings(page);
  const controls = async () => {
    const shown = [];
    for (const t of generalTitles) {
      const { controls, below } = await row(page, t);
      shown.push([...controls, ...below.filter((b) => b.startsWith('range'))].join(' + '));
    }
    return shown;
  };
  assert.deepEqual(await controls(), ['switch off', 'switch on', 'switch on', 'range 0 of 4096 (disabled)', 'Проверить обновления',
    'Проверить файлы (disabled)', 'Проверить файлы (disabled)', 'Удалить файлы (disabled)', 'Открыть папку', 'Выбрать папку (disabled)']);
  assert.equal(await page.textContent('.set-path .path'), '…');
  assert.equal(await page.isDisabled('[aria-label="Выйти из аккаунта"]'), true);
  assert.equal(await page.getAttribute('[aria-label="Выйти из аккаунта"]', 'title'), 'Выйти из аккаунта');
  await page.click('.side-bottom >> text=Техподдержка');
  assert.equal(await page.locator('.settings-window').count(), 0);
  await page.waitForSelector('[role=dialog][aria-label="Техподдержка"]');
  assert.deepEqual(problems, []);
});

test('window: Escape and a press on the backdrop close it, a press inside does not; a tab starts afresh and at the top', async (t) => {
  const { page, problems } = await openSettings(t, { delete_server_files: [{ ok: 0 }] }, { size: { width: 760, height: 440 } });
  await page.mouse.down({ button: 'left' });
  await page.mouse.move(5, 5);
  await page.mouse.up();
  await page.click('.settings-side', { position: { x: 120, y: 220 } });
  await page.click('.settings-scroll h3 >> nth=0');
  assert.equal(await page.locator('.settings-window').count(), 1);

  await pressIn(page, 'Удаление файлов сервера', 'Удалить файлы');
  await pressIn(page, 'Удаление файлов сервера', 'Точно удалить');
  await page.waitForSelector('.set-result.ok');
  await pressIn(page, 'Папка игры', 'Выбрать папку');
  await pressIn(page, 'Удаление файлов сервера', 'Удалить файлы');
  await page.$eval('.settings-scroll', (s) => { s.scrollTop = s.scrollHeight; });
  await page.click('.side-nav >> text=Безопасность');
  assert.equal(await title(page), 'Настройки безопасности');
  assert.deepEqual(await sideTabs(page), [': Основные', 'on: Безопасность']);
  await page.click('.side-nav >> text=Основные');
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.settings-scroll').scrollTop,
    document.querySelectorAll('.set-result, .set-confirm').length]), [0, 0]);

  await page.click('.side-nav >> text=Безопасность');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.settings-window').count(), 0);
  await showSettings(page);
  await page.mouse.click(3, 3);
  assert.equal(await page.locator('.settings-window').count(), 0);
  await showSettings(page);
  await page.click('.settings-main > header [aria-label="Закрыть"]');
  assert.equal(await page.locator('.settings-window').count(), 0);
  assert.deepEqual(problems, []);
});

test('admin gesture: five clicks on the version within less than 3 s open the unlock form; slower clicks never add up', async (t) => {
  const { page, problems } = await openSettings(t, { admin_status: [{ ok: false }] });
  await versionClicks(page, 4);
  assert.equal(await title(page), 'Основные настройки');
  await page.clock.runFor(3000);
  // The four clicks are 3 s old now: the fifth starts a new count.
  await versionClicks(page, 1);
  assert.equal(await title(page), 'Основные настройки');
  await page.clock.runFor(2999);
  await versionClicks(page, 3);
  assert.equal(await title(page), 'Основные настройки');
  for (let i = 0; i < 5; i++) {
    await page.clock.runFor(2000);
    await versionClicks(page, 1);
  }
  assert.equal(await title(page), 'Основные настройки');
  await versionClicks(page, 3);
  assert.equal(await title(page), 'Доступ администратора');
  assert.deepEqual(await sideTabs(page), [': Основные', ': Безопасность']);
  assert.deepEqual(await page.$eval('.version-click', (v) => [getComputedStyle(v).cursor, getComputedStyle(v).userSelect]), ['default', 'none']);
  assert.deepEqual(await named(page, 'admin_status'), [['admin_status', {}]]);
  assert.deepEqual(problems, []);
});

test('admin gesture: with admin mode on the amber tab shows once admin_status answers, and the gesture opens it', async (t) => {
  const { page, problems } = await openSettings(t, { admin_status: ['hold'] });
  assert.deepEqual(await sideTabs(page), ['on: Основные', ': Безопасность']);
  await settle(page, 'admin_status', { ok: true });
  await page.waitForSelector('.side-nav .admin-tab');
  assert.equal(await page.$eval('.admin-tab', (b) => getComputedStyle(b).color), 'rgb(180, 83, 9)');
  await versionClicks(page, 5);
  assert.equal(await title(page), 'Администратор');
  assert.deepEqual(await sideTabs(page), [': Основные', ': Безопасность', 'admin-tab on: Администратор']);
  assert.equal(await page.$eval('.admin-tab', (b) => getComputedStyle(b).color), 'rgb(180, 83, 9)');
  assert.deepEqual(problems, []);
});

const unlockForm = (page) => page.evaluate(() => {
  const form = document.querySelector('.admin-unlock');
  const field = form.querySelector('input');
  const button = form.querySelector('[type=submit]');
  return {
    classes: form.className, field: `${field.type} "${field.placeholder}" autocomplete=${field.autocomplete}: ${field.value}`,
    focused: document.activeElement === field, error: form.querySelector('.error')?.textContent ?? null,
    button: `${button.className}: ${button.textContent}${button.disabled ? ' (disabled)' : ''}`,
  };
});
const adminRefusal = 'Неверный код или нет доступа.';

test('admin unlock: nothing is sent for an empty field; spaces go as typed; a wrong code stays; the right one opens the tab', async (t) => {
  const { page, problems } = await openSettings(t, {
    admin_status: [{ ok: false }], admin_unlock: [{ err: adminRefusal }, { err: adminRefusal }, 'hold'],
  });
  await versionClicks(page, 5);
  await page.waitForSelector('.admin-unlock');
  await frame(page);
  assert.equal(await page.textContent('.admin-unlock .hint'),
    'Только для администрации сервера. Код проверяет сервер, и открывается режим, только если ваш аккаунт отмечен командой /zelvikid launcheradmin.');
  assert.deepEqual(await unlockForm(page), { classes: 'sec-form admin-unlock', field: 'password "Код доступа" autocomplete=off: ',
    focused: true, error: null, button: 'primary: Открыть (disabled)' });
  await page.keyboard.press('Enter');
  assert.deepEqual(await named(page, 'admin_unlock'), []);

  await page.keyboard.type('   ');
  assert.equal((await unlockForm(page)).button, 'primary: Открыть');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.admin-unlock .error');
  await page.fill('.admin-unlock input', 'не тот код');
  await page.press('.admin-unlock input', 'Enter');
  await until(page, () => window.__calls.filter(([c]) => c === 'admin_unlock').length === 2);
  assert.deepEqual(await unlockForm(page), { classes: 'sec-form admin-unlock', field: 'password "Код доступа" autocomplete=off: не тот код',
    focused: true, error: adminRefusal, button: 'primary: Открыть' });

  await page.fill('.admin-unlock input', 'z3lv1k-staff');
  await page.press('.admin-unlock input', 'Enter');
  assert.deepEqual(await unlockForm(page), { classes: 'sec-form admin-unlock', field: 'password "Код доступа" autocomplete=off: z3lv1k-staff',
    focused: true, error: null, button: 'primary: Проверяем… (disabled)' });
  await settle(page, 'admin_unlock', { ok: null });
  await page.waitForSelector('.admin-note');
  assert.equal(await title(page), 'Администратор');
  assert.deepEqual(await sideTabs(page), [': Основные', ': Безопасность', 'admin-tab on: Администратор']);
  assert.deepEqual(await named(page, 'admin_unlock'),
    [['admin_unlock', { code: '   ' }], ['admin_unlock', { code: 'не тот код' }], ['admin_unlock', { code: 'z3lv1k-staff' }]]);
  assert.deepEqual(problems, []);
});

// The settings window with admin mode on, the admin tab shown.
const adminTab = async (t, answers = {}, options = {}) => {
  const opened = await openSettings(t, { admin_status: [{ ok: true }], ...answers }, options);
  await opened.page.click('.side-nav .admin-tab');
  await opened.page.waitForSelector('.admin-note');
  return opened;
};
const adminTitles = ['Пропускать обновления лаунчера', 'Не проверять моды сборки', 'Не заходить на сервер сразу'];

test('admin tab: the note, three switches saved like the others, a refusal taken back', async (t) => {
  const { page, problems } = await adminTab(t, { get_settings: [{ ok: stored }], set_settings: [{ ok: null }, { err: diskFull }] });
  assert.equal(await page.evaluate(() => document.querySelector('.settings-scroll').firstElementChild.outerHTML),
    '<p class="set-result ok admin-note">Режим администратора открыт. Эти настройки действуют, только пока сервер подтверждает ваш доступ — снимут отметку, и лаунчер снова будет работать как у всех.</p>');
  assert.deepEqual(await page.$$eval('.settings-scroll > .set-row h3', (hs) => hs.map((h) => h.textContent)),
    [...adminTitles, 'Закрыть режим администратора']);
  assert.deepEqual(await Promise.all(adminTitles.map(async (t) => (await row(page, t)).controls[0])), ['switch on', 'switch off', 'switch off']);
  assert.equal((await row(page, 'Не проверять моды сборки')).text,
    'Моды не скачиваются и не удаляются: можно проверить свои или новые моды перед выпуском');
  await switchIn(page, 'Не проверять моды сборки');
  await until(page, () => document.querySelectorAll('[role=switch][aria-checked=true]').length === 2);
  await switchIn(page, 'Не заходить на сервер сразу');
  await waitRow(page, 'Не заходить на сервер сразу', {
    text: '«Играть» открывает главное меню Minecraft — чтобы зайти на тестовый сервер или в одиночный мир',
    controls: ['switch off'], below: [`set-result error: ${diskFull}`],
  });
  assert.deepEqual(await savedRecords(page), [{ ...stored, adminSkipMods: true }, { ...stored, adminSkipMods: true, adminNoAutojoin: true }]);
  assert.deepEqual(problems, []);
});

test('admin tab: closing admin mode waits for the server; a refusal shows and the tab stays', async (t) => {
  const refusal = 'Сервер ZELVIK ID недоступен: тайм-аут';
  const { page, problems } = await adminTab(t, { admin_lock: [{ err: refusal }, 'hold'] });
  const close = 'Закрыть режим администратора';
  const closeText = 'Скрытые настройки перестанут действовать на этом устройстве';
  await pressIn(page, close, 'Закрыть');
  await waitRow(page, close, { text: closeText, controls: ['Закрыть'], below: [`set-result error: ${refusal}`] });
  assert.equal(await title(page), 'Администратор');
  assert.equal(await page.locator('.admin-tab').count(), 1);
  await pressIn(page, close, 'Закрыть');
  await waitRow(page, close, { text: closeText, controls: ['Закрыть (disabled)'], below: [] });
  await settle(page, 'admin_lock', { ok: null });
  await until(page, () => document.querySelector('.settings-main h2').textContent === 'Основные настройки');
  assert.deepEqual(await sideTabs(page), ['on: Основные', ': Безопасность']);
  // Without admin mode the gesture leads to the unlock form again.
  await versionClicks(page, 5);
  assert.equal(await title(page), 'Доступ администратора');
  assert.equal((await named(page, 'admin_lock')).length, 2);
  assert.deepEqual(problems, []);
});

// The rename block: the search, the shown player, the rename form and the two lines.
const readRename = () => {
  const block = document.querySelector('.admin-rename');
  const field = (f) => `"${f.placeholder}" max ${f.maxLength}: ${f.value}`;
  const button = (b) => `${b.textContent}${b.disabled ? ' (disabled)' : ''}`;
  const [search, rename] = block.querySelectorAll('form');
  return {
    search: [...search.querySelectorAll('input')].map(field).concat([...search.querySelectorAll('button')].map(button)),
    player: [...block.querySelectorAll('.admin-player, .admin-player + .hint')].map((p) => p.textContent),
    rename: rename ? [...rename.querySelectorAll('input')].map(field).concat([...rename.querySelectorAll('button')].map(button)) : null,
    lines: [...block.querySelectorAll(':scope > .error, :scope > .set-result')].map((p) => `${p.className}: ${p.textContent}`),
  };
};
const rename = (page) => page.evaluate(readRename);
const waitRename = async (page, expected) => {
  await page.evaluate(`window.__rename = ${readRename}`);
  await page.waitForFunction((want) => JSON.stringify(window.__rename()) === want, JSON.stringify(expected), { timeout: 5000 })
    .catch(() => {});
  assert.deepEqual(await rename(page), expected);
};
const searchEmpty = ['"Ник или ZELVIK ID" max 32: ', 'Найти игрока (disabled)', 'Мой ник'];
const selfRecord = { nick: 'Steve', zelvikId: '100001', staticId: 0, online: true, createdAt: 0, nickHistory: [] };
const alex = { nick: 'Alex', zelvikId: '100002', staticId: 77, online: true, createdAt: Date.UTC(2025, 2, 1, 12), nickHistory: [{ oldNick: 'Alex_old' }, { oldNick: 'A1ex' }] };

test('rename: "Мой ник" finds oneself; renaming oneself needs no reason, then the new nick shows everywhere', async (t) => {
  const renamedSelf = { ...selfRecord, nick: 'Steve_2', nickHistory: [{ oldNick: 'Steve' }] };
  const { page, problems } = await adminTab(t, {
    admin_find_player: [{ ok: selfRecord }], admin_rename: [{ ok: renamedSelf }, { err: 'Укажите причину.' }],
    zelvik_session: [{ ok: account }, { ok: { ...account, nick: 'Steve_2' } }],
  });
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.admin-rename h3').textContent, document.querySelector('.admin-rename h3 + .hint').textContent]),
    ['Сменить ник', 'UUID и весь прогресс остаются. Старый ник после смены никто не сможет занять.']);
  assert.deepEqual(await rename(page), { search: searchEmpty, player: [], rename: null, lines: [] });
  await page.click('.admin-rename >> text=Мой ник');
  await waitRename(page, {
    search: ['"Ник или ZELVIK ID" max 32: 100001', 'Найти игрока', 'Мой ник'],
    player: ['Steve (это вы) · ZELVIK ID 100001 · в игре · регистрация —'],
    rename: ['"Новый ник" max 16: ', '"Причина (необязательно)" max 200: ', 'Сменить ник (disabled)'],
    lines: [],
  });
  await page.fill('[placeholder="Новый ник"]', 'Steve_2');
  await page.click('.admin-rename button.primary');
  await waitRename(page, {
    search: ['"Ник или ZELVIK ID" max 32: 100001', 'Найти игрока', 'Мой ник'],
    player: ['Steve_2 (это вы) · ZELVIK ID 100001 · в игре · регистрация —', 'Прежние ники: Steve'],
    rename: ['"Новый ник" max 16: ', '"Причина (необязательно)" max 200: ', 'Сменить ник (disabled)'],
    lines: ['set-result ok: Ваш ник теперь Steve_2. Прогресс сохранён — перезайдите на сервер.'],
  });
  await until(page, () => document.querySelector('.side-profile b').textContent === 'Steve_2');
  assert.equal(await page.evaluate(() => document.querySelector('.profile-text b, .profile-text').textContent.startsWith('Steve_2')), true);

  // A reason of spaces goes as typed; the refusal shows beside the earlier success.
  await page.fill('[placeholder="Новый ник"]', 'Steve_3');
  await page.fill('[placeholder="Причина (необязательно)"]', '   ');
  await page.click('.admin-rename button.primary');
  await waitRename(page, {
    search: ['"Ник или ZELVIK ID" max 32: 100001', 'Найти игрока', 'Мой ник'],
    player: ['Steve_2 (это вы) · ZELVIK ID 100001 · в игре · регистрация —', 'Прежние ники: Steve'],
    rename: ['"Новый ник" max 16: Steve_3', '"Причина (необязательно)" max 200:    ', 'Сменить ник'],
    lines: ['error: Укажите причину.', 'set-result ok: Ваш ник теперь Steve_2. Прогресс сохранён — перезайдите на сервер.'],
  });
  assert.deepEqual(await named(page, 'admin_find_player', 'admin_rename'), [
    ['admin_find_player', { query: '100001' }],
    ['admin_rename', { zelvikId: '100001', newNick: 'Steve_2', reason: 'Смена своего ника' }],
    ['admin_rename', { zelvikId: '100001', newNick: 'Steve_3', reason: '   ' }],
  ]);
  assert.deepEqual(problems, []);
});

// Account numbers come as their digits, beyond the numbers a page reads exactly
// (2^53): shown as they came, recognised as one's own, and sent back unchanged.
test('rename: the largest account number is shown and sent back digit for digit', async (t) => {
  const largest = '18446744073709551615';
  const self = { ...selfRecord, zelvikId: largest };
  const { page, problems } = await adminTab(t, {
    zelvik_session: [{ ok: { ...account, zelvikId: largest } }],
    admin_find_player: [{ ok: self }], admin_rename: [{ ok: { ...self, nick: 'Steve_2' } }],
  });
  assert.equal(await page.evaluate(() => document.querySelector('.side-foot b').textContent), largest);
  await page.click('.admin-rename >> text=Мой ник');
  await waitRename(page, {
    search: [`"Ник или ZELVIK ID" max 32: ${largest}`, 'Найти игрока', 'Мой ник'],
    player: [`Steve (это вы) · ZELVIK ID ${largest} · в игре · регистрация —`],
    rename: ['"Новый ник" max 16: ', '"Причина (необязательно)" max 200: ', 'Сменить ник (disabled)'],
    lines: [],
  });
  await page.fill('[placeholder="Новый ник"]', 'Steve_2');
  await page.click('.admin-rename button.primary');
  await until(page, () => document.querySelector('.admin-rename .set-result') !== null);
  assert.deepEqual(await named(page, 'admin_find_player', 'admin_rename'), [
    ['admin_find_player', { query: largest }],
    ['admin_rename', { zelvikId: largest, newNick: 'Steve_2', reason: 'Смена своего ника' }],
  ]);
  assert.deepEqual(problems, []);
});

test('rename: another player needs a nick and a reason; an online player is kicked; the answer shows at once', async (t) => {
  const renamed = { ...alex, nick: 'Alex_new', nickHistory: [{ oldNick: 'Alex' }, ...alex.nickHistory] };
  const { page, problems } = await adminTab(t, {
    admin_find_player: [{ ok: alex }, { err: 'Введите ник или ZELVIK ID.' }, { ok: { ...alex, staticId: 0, online: false, createdAt: null, nickHistory: [] } }],
    admin_rename: ['hold'],
  });
  await page.fill('.admin-rename [placeholder="Ник или ZELVIK ID"]', '   ');
  assert.deepEqual((await rename(page)).search, ['"Ник или ZELVIK ID" max 32:    ', 'Найти игрока (disabled)', 'Мой ник']);
  await page.fill('.admin-rename [placeholder="Ник или ZELVIK ID"]', ' Alex ');
  await page.press('.admin-rename [placeholder="Ник или ZELVIK ID"]', 'Enter');
  const shown = {
    search: ['"Ник или ZELVIK ID" max 32:  Alex ', 'Найти игрока', 'Мой ник'],
    player: ['Alex · ZELVIK ID 100002 · статик 77 · в игре · регистрация 01.03.2025', 'Прежние ники: Alex_old, A1ex'],
    rename: ['"Новый ник" max 16: ', '"Причина (видна в журнале)" max 200: ', 'Сменить ник (disabled)'],
    lines: [],
  };
  await waitRename(page, shown);
  await page.fill('[placeholder="Новый ник"]', 'Alex_new');
  assert.equal((await rename(page)).rename[2], 'Сменить ник (disabled)');
  await page.fill('[placeholder="Причина (видна в журнале)"]', '  ');
  assert.equal((await rename(page)).rename[2], 'Сменить ник (disabled)');
  await page.fill('[placeholder="Причина (видна в журнале)"]', 'просьба игрока');
  await page.click('.admin-rename button.primary');
  await waitRename(page, { ...shown, search: ['"Ник или ZELVIK ID" max 32:  Alex ', 'Найти игрока (disabled)', 'Мой ник (disabled)'],
    rename: ['"Новый ник" max 16: Alex_new', '"Причина (видна в журнале)" max 200: просьба игрока', 'Меняем… (disabled)'] });
  await settle(page, 'admin_rename', { ok: renamed });
  await waitRename(page, {
    search: ['"Ник или ZELVIK ID" max 32:  Alex ', 'Найти игрока', 'Мой ник'],
    player: ['Alex_new · ZELVIK ID 100002 · статик 77 · в игре · регистрация 01.03.2025', 'Прежние ники: Alex, Alex_old, A1ex'],
    rename: ['"Новый ник" max 16: ', '"Причина (видна в журнале)" max 200: ', 'Сменить ник (disabled)'],
    lines: ['set-result ok: Alex → Alex_new. Прогресс сохранён, игрок кикнут для перезахода.'],
  });

  // 32 letters of Cyrillic fit the field but not the native side's 32 bytes; a new search first removes the player.
  await page.fill('.admin-rename [placeholder="Ник или ZELVIK ID"]', 'ж'.repeat(33));
  await page.press('.admin-rename [placeholder="Ник или ZELVIK ID"]', 'Enter');
  await waitRename(page, { search: [`"Ник или ZELVIK ID" max 32: ${'ж'.repeat(32)}`, 'Найти игрока', 'Мой ник'], player: [], rename: null,
    lines: ['error: Введите ник или ZELVIK ID.'] });
  await page.fill('.admin-rename [placeholder="Ник или ZELVIK ID"]', '100002');
  await page.press('.admin-rename [placeholder="Ник или ZELVIK ID"]', 'Enter');
  await waitRename(page, { search: ['"Ник или ZELVIK ID" max 32: 100002', 'Найти игрока', 'Мой ник'],
    player: ['Alex · ZELVIK ID 100002 · не в сети · регистрация —'],
    rename: ['"Новый ник" max 16: ', '"Причина (видна в журнале)" max 200: ', 'Сменить ник (disabled)'], lines: [] });

  assert.deepEqual(await named(page, 'admin_find_player', 'admin_rename'), [
    ['admin_find_player', { query: ' Alex ' }],
    ['admin_rename', { zelvikId: '100002', newNick: 'Alex_new', reason: 'просьба игрока' }],
    ['admin_find_player', { query: 'ж'.repeat(32) }],
    ['admin_find_player', { query: '100002' }],
  ]);
  // Only the start asked for the session: renaming somebody else leaves the own account alone.
  assert.equal((await named(page, 'zelvik_session')).length, 1);

  // Leaving the tab and coming back starts the tool afresh.
  await page.click('.side-nav >> text=Основные');
  await page.click('.side-nav .admin-tab');
  assert.deepEqual(await rename(page), { search: searchEmpty, player: [], rename: null, lines: [] });
  assert.deepEqual(problems, []);
});

// The general, unlock and admin tabs at the start size and at the smallest
// window, kept as pictures; only the tab's own area scrolls (and, behind the dialog, the main screen's own scrolling areas).
test('the settings tabs fit 1000 × 600 and 760 × 440 without overflow', async (t) => {
  const long = { ...stored, streamerMode: false };
  for (const size of [{ width: 1000, height: 600 }, { width: 760, height: 440 }]) {
    const tag = `${size.width}x${size.height}`;
    const shots = [
      ['settings-general', { delete_server_files: [{ ok: 0 }] }, async (page) => {
        await pressIn(page, 'Удаление файлов сервера', 'Удалить файлы');
        await page.$eval('.settings-scroll', (area) => { area.scrollTop = 0; });
      }],
      ['settings-unlock', { admin_status: [{ ok: false }], admin_unlock: [{ err: adminRefusal }] }, async (page) => {
        await versionClicks(page, 5);
        await page.fill('.admin-unlock input', 'код');
        await page.click('.admin-unlock [type=submit]');
        await page.waitForSelector('.admin-unlock .error');
      }],
      ['settings-admin', { admin_status: [{ ok: true }], admin_find_player: [{ ok: alex }] }, async (page) => {
        await page.click('.side-nav .admin-tab');
        await page.fill('.admin-rename [placeholder="Ник или ZELVIK ID"]', 'Alex');
        await page.click('.admin-rename >> text=Найти игрока');
        await page.waitForSelector('.admin-player');
        await page.$eval('.admin-player', (line) => line.scrollIntoView({ block: 'center' }));
      }],
    ];
    for (const [name, answers, act] of shots) {
      const { page, problems } = await openSettings(t, {
        get_settings: [{ ok: long }], total_ram_mb: [{ ok: 16384 }], app_version: [{ ok: '1.0.6' }], ...answers,
      }, { size, reducedMotion: 'reduce' });
      await act(page);
      await frame(page);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(artifacts, `${name}-${tag}.png`) });
      assert.deepEqual(await overflow(page, ['.settings-scroll', '.content', '.news-list']), [], `${name} at ${tag}`);
      assert.deepEqual(problems, []);
    }
  }
});
