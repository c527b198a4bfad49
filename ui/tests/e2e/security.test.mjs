// The security tab of the settings window in the built page, with the mock
// bridge and the page's clock under the test's control: the protection level
// and the cards, the password change, the other sessions and the sign-in
// notices, two-factor sign-in (with the QR image read back), e-mail and
// Telegram binding, streamer mode, and the tab's fit in the smallest window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import jsQR from 'jsqr';
import { artifacts, calls, frame, latest, mainScreen, overflow, release, settle, waitScreen } from './page.mjs';

const security = { twoFactor: false, backupCodesLeft: 0, email: '', emailAvailable: true, telegram: '', telegramAvailable: true, notify: false };
const fresh = { nick: 'Steve', createdAt: Date.UTC(2025, 2, 5, 12), pcs: 1, onePcOneAccount: true, sessions: 1, security };
const withSecurity = (more, account = {}) => ({ ...fresh, ...account, security: { ...security, ...more } });
const created = 'Аккаунт Steve создан 5 марта 2025. ';
const advice = 'Включите 2FA и привяжите почту или Telegram — так аккаунт не угонят.';

const totp = {
  uri: 'otpauth://totp/ZELVIK%20ID:Steve?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP&issuer=ZELVIK%20ID',
  secret: 'JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP',
};
const backupCodes = ['a1b2c3d4', 'e5f6g7h8', 'k9m8n7p6', 'q5r4s3t2'];
const enabledText = '2FA включена. Теперь при входе лаунчер попросит код из приложения.';

// The main screen, then the settings dialog on its security tab, loaded.
async function securityTab(t, answers = {}, options = {}) {
  const opened = await mainScreen(t, { account_info: [{ ok: fresh }], ...answers }, options);
  const { page } = opened;
  await page.click('.profile-button');
  await page.click('text=Настройки');
  await page.click('.side-nav >> text=Безопасность');
  await frame(page);
  await page.waitForFunction(() => document.querySelector('.sec-level p')?.textContent !== 'Загружаем данные аккаунта…');
  return opened;
}

// The calls to the account server from the tab, in order.
const securityCalls = async (page) => (await calls(page))
  .filter(([c]) => ['account_info', 'change_password', 'logout_others', 'security_call', 'open_link'].includes(c))
  .map(([c, args]) => (c === 'security_call' ? [args.path, args.body] : [c, ...(Object.keys(args).length ? [args] : [])]));

// What the tab shows: the level card, the result line, each card with its
// sentence, buttons, hints, fields and error, and the notice switch.
const readTab = () => {
  const level = document.querySelector('.sec-level');
  const result = document.querySelector('.security > .set-result');
  const button = (b) => `${b.textContent}${b.disabled ? ' (disabled)' : ''}`;
  return {
    level: `${level.className}: ${level.querySelector('h3').textContent}`,
    sentence: level.querySelector('p').textContent,
    result: result ? `${result.className}: ${result.textContent}` : null,
    cards: [...document.querySelectorAll('.sec-card')].map((card) => {
      const shown = [`${card.querySelector('h3').firstChild.textContent}${card.classList.contains('soon') ? ' (скоро)' : ''}` +
        `${card.querySelector('.sec-check') ? ' ✓' : ''}: ${card.querySelector('.sec-text p').textContent}`];
      for (const element of card.querySelectorAll(':scope > *:not(.sec-card-main), :scope > * *')) {
        if (element.matches('button')) shown.push(`[${button(element)}]`);
        else if (element.matches('input')) shown.push(`<${element.placeholder}=${element.value}>`);
        else if (element.matches('p.hint, p.error')) shown.push(`${element.className}: ${element.textContent}`);
      }
      return shown;
    }),
    notify: (() => {
      const row = document.querySelector('.security > .set-row');
      return row ? `${row.querySelector('h3').textContent}: ${row.querySelector('.toggle').getAttribute('aria-checked')}` : null;
    })(),
  };
};
const tab = (page) => page.evaluate(readTab);
// Waits a while for a part of the tab to show what is expected, then compares.
const waitTab = async (page, part, expected) => {
  await page.evaluate(`window.__tab = ${readTab}`);
  await page.waitForFunction(([p, want]) => JSON.stringify(window.__tab()[p]) === want, [part, JSON.stringify(expected)], { timeout: 5000 })
    .catch(() => {});
  assert.deepEqual((await tab(page))[part], expected);
};
const card = async (page, title) => (await tab(page)).cards.find(([head]) => head.startsWith(title));
const focused = (page) => page.evaluate(() => document.activeElement.placeholder ?? document.activeElement.tagName);

const passwordCard = (...content) => ['Пароль ✓: Смените пароль, если кто-то мог его узнать. Остальные устройства выйдут из аккаунта', ...content];
const vk = ['VK (скоро): Вход и уведомления через аккаунт VK'];
const soonCards = [
  ['2FA (скоро): Дополнительная защита входа кодом из Google Authenticator'],
  ['Электронная почта (скоро): Восстановление пароля и уведомления о входе на почту'],
  ['Telegram (скоро): Уведомления о входе и подтверждение действий в Telegram'],
];
const twoFactorOff = ['2FA: Вход по паролю и коду из Google Authenticator, Яндекс Ключа или любого приложения-аутентификатора', '[Включить]'];
const emailFree = ['Электронная почта: Восстановление пароля и уведомления о входе на почту', '[Привязать]'];
const telegramFree = ['Telegram: Уведомления о входе и восстановление пароля в Telegram', '[Привязать]'];

test('security: the level, the cards and their sentences follow the account server\'s answer', async (t) => {
  const cases = [
    {
      name: 'a fresh account with one session is "Базовый"',
      account: fresh,
      shown: {
        level: 'sec-level lvl-base: Уровень защиты: Базовый', sentence: created + advice, result: null,
        cards: [passwordCard('[Сменить пароль]'),
          ['Привязка к компьютеру ✓: Аккаунт привязан к 1 компьютеру. На сервере правило: один ПК — один аккаунт.'],
          ['Активные сессии ✓: Аккаунт открыт только в этом лаунчере.'],
          twoFactorOff, emailFree, telegramFree, vk],
        notify: null,
      },
    },
    {
      name: '2FA, a bound address and one session are "Высокий"; the notice row appears',
      account: withSecurity({ twoFactor: true, backupCodesLeft: 7, email: 'steve@example.com', notify: true }, { sessions: 0 }),
      shown: {
        level: 'sec-level lvl-high: Уровень защиты: Высокий', sentence: `${created}2FA включена.`, result: null,
        cards: [passwordCard('[Сменить пароль]'),
          ['Привязка к компьютеру ✓: Аккаунт привязан к 1 компьютеру. На сервере правило: один ПК — один аккаунт.'],
          ['Активные сессии ✓: Аккаунт открыт только в этом лаунчере.'],
          ['2FA ✓: Включена: при входе нужен код из приложения. Резервных кодов осталось: 7.', '[Новые резервные коды]', '[Выключить]'],
          ['Электронная почта ✓: Привязана: steve@example.com. Сюда придут коды восстановления пароля.', '[Сменить]', '[Отвязать]'],
          telegramFree, vk],
        notify: 'Уведомлять о входе с нового компьютера: true',
      },
    },
    {
      name: 'the same with two sessions is "Хороший" and offers to sign the others out; channels switched off are "soon"',
      account: withSecurity({ twoFactor: true, telegram: '@steve', emailAvailable: false, telegramAvailable: false }, { sessions: 2, pcs: 21, onePcOneAccount: false }),
      shown: {
        level: 'sec-level lvl-good: Уровень защиты: Хороший', sentence: `${created}2FA включена.`, result: null,
        cards: [passwordCard('[Сменить пароль]'),
          ['Привязка к компьютеру ✓: Аккаунт привязан к 21 компьютерам. '],
          ['Активные сессии: Аккаунт открыт на 2 устройствах. Если это не вы — выйдите на остальных и смените пароль.', '[Выйти на остальных]'],
          ['2FA ✓: Включена: при входе нужен код из приложения. Резервных кодов осталось: 0.', '[Новые резервные коды]', '[Выключить]'],
          ['Электронная почта (скоро): Восстановление пароля и уведомления о входе на почту'],
          ['Telegram ✓: Привязан: @steve. Бот пришлёт уведомление о входе с нового ПК, а командой /logout можно выйти на всех устройствах.', '[Отвязать]'],
          vk],
        notify: 'Уведомлять о входе с нового компьютера: false',
      },
    },
    {
      name: 'a server without the newer protections, no PC yet and no creation date',
      account: { nick: 'Alex', createdAt: 0, pcs: 0, sessions: 3 },
      shown: {
        level: 'sec-level lvl-base: Уровень защиты: Базовый', sentence: `Аккаунт Alex создан —. ${advice}`, result: null,
        cards: [passwordCard('[Сменить пароль]'),
          ['Привязка к компьютеру: Появится после первого входа в игру с этого компьютера.'],
          ['Активные сессии: Аккаунт открыт на 3 устройствах. Если это не вы — выйдите на остальных и смените пароль.', '[Выйти на остальных]'],
          ...soonCards, vk],
        notify: null,
      },
    },
    {
      name: 'a failed load shows its text in the level card',
      answers: { account_info: [{ err: 'Сервер ZELVIK ID недоступен: тайм-аут' }] },
      shown: {
        level: 'sec-level lvl-base: Уровень защиты: …', sentence: 'Сервер ZELVIK ID недоступен: тайм-аут', result: null,
        cards: [passwordCard('[Сменить пароль]'), ['Привязка к компьютеру: …'], ['Активные сессии: …'], ...soonCards, vk],
        notify: null,
      },
    },
  ];
  for (const { name, account, answers, shown } of cases) {
    const { page, problems } = await securityTab(t, answers ?? { account_info: [{ ok: account }] });
    assert.deepEqual(await tab(page), shown, name);
    assert.deepEqual(await securityCalls(page), [['account_info']], name);
    assert.deepEqual(problems, [], name);
  }
});

test('security: the password change refuses short and mismatched passwords unsent, shows refusals in the form, and closes on success', async (t) => {
  const { page, problems } = await securityTab(t, {
    account_info: [{ ok: withSecurity({}, { sessions: 3 }) }, { ok: fresh }],
    change_password: [{ err: 'Неверный текущий пароль' }, 'hold'],
  });
  await page.click('text=Сменить пароль');
  assert.equal(await focused(page), 'Текущий пароль');
  const form = async () => (await card(page, 'Пароль')).slice(1);
  assert.deepEqual(await form(), ['<Текущий пароль=>', '<Новый пароль=>', '<Новый пароль ещё раз=>', '[Сменить пароль (disabled)]']);
  assert.deepEqual(await page.$$eval('.sec-form input', (fields) => fields.map((f) => `${f.type} ${f.autocomplete} ${f.maxLength}`)),
    ['password current-password -1', 'password new-password 128', 'password new-password 128']);
  await page.fill('[placeholder="Текущий пароль"]', 'old secret');
  assert.deepEqual((await form()).at(-1), '[Сменить пароль (disabled)]');
  const steps = [
    ['семь123', 'семь123', 'Новый пароль — не короче 8 символов.'],
    ['восемь12', 'восемь13', 'Пароли не совпадают.'],
    ['восемь12', 'восемь12', 'Неверный текущий пароль'],
  ];
  for (const [fresh, again, error] of steps) {
    await page.fill('[placeholder="Новый пароль"]', fresh);
    await page.fill('[placeholder="Новый пароль ещё раз"]', again);
    await page.click('.sec-form >> text=Сменить пароль');
    await page.waitForSelector(`.sec-form .error >> text=${error}`);
    assert.deepEqual(await form(), ['<Текущий пароль=old secret>', `<Новый пароль=${fresh}>`, `<Новый пароль ещё раз=${again}>`,
      '[Сменить пароль]', `error: ${error}`]);
  }
  // Only the third reached the launcher; the fourth waits for its answer.
  await page.click('.sec-form >> text=Сменить пароль');
  await page.waitForSelector('text=Сохраняем…');
  assert.deepEqual(await form(), ['<Текущий пароль=old secret>', '<Новый пароль=восемь12>', '<Новый пароль ещё раз=восемь12>', '[Сохраняем… (disabled)]']);
  await settle(page, 'change_password', { ok: { closedSessions: 2 } });
  await waitTab(page, 'result', 'set-result ok: Пароль изменён. На других устройствах выполнен выход (2).');
  assert.deepEqual(await card(page, 'Пароль'), passwordCard('[Сменить пароль]'));
  await waitTab(page, 'cards', (await tab(page)).cards.with(2, ['Активные сессии ✓: Аккаунт открыт только в этом лаунчере.']));
  const changes = [['change_password', { oldPassword: 'old secret', newPassword: 'восемь12' }]];
  assert.deepEqual(await securityCalls(page), [['account_info'], ...changes, ...changes, ['account_info']]);
  assert.deepEqual(problems, []);
});

test('security: signing the other sessions out and the notice switch; a refusal shows red, a success green', async (t) => {
  const bound = withSecurity({ email: 'steve@example.com' }, { sessions: 3 });
  const { page, problems } = await securityTab(t, {
    account_info: [{ ok: bound }, { ok: { ...bound, sessions: 1 } }, { ok: withSecurity({ email: 'steve@example.com', notify: true }) }],
    logout_others: [{ err: 'Войдите в ZELVIK ID.' }, { ok: { closedSessions: 2 } }],
    'security_call /zelvik/security/notify': [{ err: 'Слишком много запросов' }, 'hold'],
  });
  await page.click('text=Выйти на остальных');
  await waitTab(page, 'result', 'set-result error: Войдите в ZELVIK ID.');
  await page.click('text=Выйти на остальных');
  await waitTab(page, 'result', 'set-result ok: Выход выполнен на других устройствах (2).');
  await waitTab(page, 'notify', 'Уведомлять о входе с нового компьютера: false');
  assert.deepEqual(await card(page, 'Активные сессии'), ['Активные сессии ✓: Аккаунт открыт только в этом лаунчере.']);
  await page.click('.security .toggle');
  await waitTab(page, 'result', 'set-result error: Слишком много запросов');
  // The switch waits for the server: it follows the reloaded answer only.
  await page.click('.security .toggle');
  assert.equal((await tab(page)).notify, 'Уведомлять о входе с нового компьютера: false');
  await settle(page, 'security_call /zelvik/security/notify', { ok: {} });
  await waitTab(page, 'notify', 'Уведомлять о входе с нового компьютера: true');
  assert.equal((await tab(page)).result, 'set-result error: Слишком много запросов');
  assert.deepEqual(await securityCalls(page), [['account_info'], ['logout_others'], ['logout_others'], ['account_info'],
    ['/zelvik/security/notify', { enabled: true }], ['/zelvik/security/notify', { enabled: true }], ['account_info']]);
  assert.deepEqual(problems, []);
});

// The QR image as Chromium draws it, read back by a QR reader.
const qrText = async (page) => {
  const image = await page.$eval('.totp-qr img', (img) => {
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    return { shown: [img.getBoundingClientRect().width, img.getBoundingClientRect().height], src: img.src.slice(0, 22), width: canvas.width, height: canvas.height,
      pixels: [...context.getImageData(0, 0, canvas.width, canvas.height).data] };
  });
  assert.deepEqual([image.shown, image.src], [[180, 180], 'data:image/png;base64,']);
  return jsQR(Uint8ClampedArray.from(image.pixels), image.width, image.height)?.data;
};

test('2FA on: the QR image and the grouped key, six digits, the backup codes copied once, then the server\'s view', async (t) => {
  const { page, problems } = await securityTab(t, {
    account_info: [{ ok: fresh }, { ok: withSecurity({ twoFactor: true, backupCodesLeft: 4 }) }],
    'security_call /zelvik/2fa/setup': [{ ok: { uri: '', secret: '' } }, { ok: totp }],
    'security_call /zelvik/2fa/enable': [{ err: 'Неверный код' }, { ok: { backupCodes } }],
  });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  // A setup the QR generator cannot draw is refused with its own text.
  await page.click('.sec-card >> text=Включить');
  await page.waitForSelector('.sec-card .error');
  assert.deepEqual(await card(page, '2FA'), [...twoFactorOff, 'error: No input text']);
  await page.click('.sec-card >> text=Включить');
  await page.waitForSelector('.totp-qr img');
  assert.equal(await qrText(page), totp.uri);
  assert.equal(await page.$eval('.totp-qr img', (img) => img.alt), 'QR-код для приложения-аутентификатора');
  assert.equal(await page.textContent('.totp-secret'), 'JBSW Y3DP EHPK 3PXP JBSW Y3DP EHPK 3PXP');
  assert.equal(await focused(page), '123456');
  assert.deepEqual(await card(page, '2FA'), [twoFactorOff[0],
    'hint: 1. Отсканируйте QR-код в приложении-аутентификаторе (или введите ключ вручную).',
    'hint: 2. Введите 6 цифр, которые показывает приложение.', '<123456=>', '[Включить 2FA (disabled)]', '[Отмена]']);
  await page.keyboard.type('12 3-4a5');
  assert.deepEqual((await card(page, '2FA')).slice(3, 5), ['<123456=12345>', '[Включить 2FA (disabled)]']);
  await page.keyboard.type('67');
  assert.deepEqual((await card(page, '2FA')).slice(3, 5), ['<123456=123456>', '[Включить 2FA]']);
  await page.click('text=Включить 2FA');
  await page.waitForSelector('.sec-card .error');
  assert.deepEqual((await card(page, '2FA')).slice(3), ['<123456=123456>', '[Включить 2FA]', '[Отмена]', 'error: Неверный код']);
  await page.click('text=Включить 2FA');
  await page.waitForSelector('.backup-grid');
  assert.deepEqual(await card(page, '2FA'), [twoFactorOff[0],
    'hint: Резервные коды — если телефона не будет под рукой. Каждый код срабатывает один раз. Сохраните их в надёжном месте: больше они не покажутся.',
    '[Скопировать]', '[Я сохранил коды]']);
  assert.deepEqual(await page.$$eval('.backup-grid code', (codes) => codes.map((c) => c.textContent)), backupCodes);
  await page.click('text=Скопировать');
  await page.waitForSelector('text=Скопировано');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), backupCodes.join('\n'));
  await page.click('text=Я сохранил коды');
  await waitTab(page, 'result', `set-result ok: ${enabledText}`);
  await waitTab(page, 'sentence', `${created}2FA включена.`);
  assert.deepEqual(await card(page, '2FA'),
    ['2FA ✓: Включена: при входе нужен код из приложения. Резервных кодов осталось: 4.', '[Новые резервные коды]', '[Выключить]']);
  assert.deepEqual(await securityCalls(page), [['account_info'], ['/zelvik/2fa/setup', {}], ['/zelvik/2fa/setup', {}],
    ['/zelvik/2fa/enable', { code: '123456' }], ['/zelvik/2fa/enable', { code: '123456' }], ['account_info']]);
  assert.deepEqual(problems, []);
});

test('2FA renew and off: app or backup codes of 6 to 8 letters and digits, the password to turn it off, cancel', async (t) => {
  const on = withSecurity({ twoFactor: true, backupCodesLeft: 1 });
  const { page, problems } = await securityTab(t, {
    account_info: [{ ok: on }, { ok: withSecurity({ twoFactor: true, backupCodesLeft: 4 }) }, { ok: fresh }],
    'security_call /zelvik/2fa/backup': [{ ok: { backupCodes } }],
    'security_call /zelvik/2fa/disable': [{ err: 'Неверный пароль' }, { ok: {} }],
  });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  // No clipboard: the label stays.
  await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { value: undefined }));
  await page.click('text=Новые резервные коды');
  assert.equal(await focused(page), 'Код из приложения или резервный код');
  await page.keyboard.type('ab-12');
  assert.deepEqual((await card(page, '2FA')).slice(1), ['<Код из приложения или резервный код=ab12>', '[Получить новые коды (disabled)]', '[Отмена]']);
  await page.keyboard.type(' c3-d4 e5f6');
  assert.deepEqual((await card(page, '2FA')).slice(1, 3), ['<Код из приложения или резервный код=ab12c3d4>', '[Получить новые коды]']);
  await page.click('text=Получить новые коды');
  await page.waitForSelector('.backup-grid');
  await page.click('text=Скопировать');
  assert.equal(await page.textContent('.backup-codes .set-button'), 'Скопировать');
  await page.click('text=Я сохранил коды');
  await waitTab(page, 'result', `set-result ok: ${enabledText}`);
  await waitTab(page, 'cards', (await tab(page)).cards.with(3,
    ['2FA ✓: Включена: при входе нужен код из приложения. Резервных кодов осталось: 4.', '[Новые резервные коды]', '[Выключить]']));

  await page.click('text=Выключить');
  assert.equal(await focused(page), 'Пароль');
  await page.fill('[placeholder="Код из приложения или резервный код"]', '123456');
  assert.deepEqual((await card(page, '2FA')).slice(1), ['<Пароль=>', '<Код из приложения или резервный код=123456>', '[Выключить 2FA (disabled)]', '[Отмена]']);
  await page.click('text=Отмена');
  await page.click('text=Выключить');
  assert.deepEqual((await card(page, '2FA')).slice(1), ['<Пароль=>', '<Код из приложения или резервный код=>', '[Выключить 2FA (disabled)]', '[Отмена]']);
  await page.fill('[placeholder="Пароль"]', 'secret');
  await page.fill('[placeholder="Код из приложения или резервный код"]', '654321');
  await page.click('text=Выключить 2FA');
  await page.waitForSelector('.sec-card .error');
  assert.deepEqual((await card(page, '2FA')).slice(1), ['<Пароль=secret>', '<Код из приложения или резервный код=654321>', '[Выключить 2FA]', '[Отмена]', 'error: Неверный пароль']);
  await page.click('text=Выключить 2FA');
  await waitTab(page, 'result', 'set-result ok: 2FA выключена.');
  await waitTab(page, 'cards', (await tab(page)).cards.with(3, twoFactorOff));
  assert.deepEqual(await securityCalls(page), [['account_info'], ['/zelvik/2fa/backup', { code: 'ab12c3d4' }], ['account_info'],
    ['/zelvik/2fa/disable', { password: 'secret', code: '654321' }], ['/zelvik/2fa/disable', { password: 'secret', code: '654321' }], ['account_info']]);
  assert.deepEqual(problems, []);
});

test('streamer mode: the nick is masked; the key, the QR image and the backup codes stay covered until "Показать"', async (t) => {
  const { page, problems } = await securityTab(t, {
    get_settings: [{ ok: { streamerMode: true } }],
    'security_call /zelvik/2fa/setup': [{ ok: totp }],
    'security_call /zelvik/2fa/enable': [{ ok: { backupCodes } }],
  });
  assert.equal((await tab(page)).sentence, `Аккаунт •••••• создан 5 марта 2025. ${advice}`);
  const secretsShown = () => page.evaluate(([secret, code]) => ({
    qr: document.querySelectorAll('.totp-qr img').length,
    key: document.body.textContent.includes(secret.slice(0, 4)),
    codes: document.body.textContent.includes(code),
  }), [totp.secret, backupCodes[0]]);
  await page.click('.sec-card >> text=Включить');
  await page.waitForSelector('.streamer-cover');
  assert.deepEqual(await secretsShown(), { qr: 0, key: false, codes: false });
  assert.equal(await focused(page), '123456');
  await page.click('.streamer-cover >> text=Показать');
  assert.deepEqual(await secretsShown(), { qr: 1, key: true, codes: false });
  assert.equal(await qrText(page), totp.uri);
  await page.fill('[placeholder="123456"]', '123456');
  await page.click('text=Включить 2FA');
  await page.waitForSelector('.backup-codes .streamer-cover');
  assert.deepEqual(await secretsShown(), { qr: 0, key: false, codes: false });
  await page.click('.streamer-cover >> text=Показать');
  assert.deepEqual(await secretsShown(), { qr: 0, key: false, codes: true });
  assert.deepEqual(problems, []);
});

test('streamer mode: the bound address and Telegram name are masked like the nick until "Показать" on their card', async (t) => {
  const email = 'steve.the.builder@example.com';
  const { page, problems } = await securityTab(t, {
    get_settings: [{ ok: { streamerMode: true } }],
    account_info: [{ ok: withSecurity({ email, telegram: '@steve_builds', notify: true }) }],
    'security_call /zelvik/email/start': [{ ok: { sentTo: 's***e@example.com' } }],
  });
  const inClear = () => page.evaluate(() => ['steve.the.builder', 'steve_builds', 's***e'].filter((t) => document.body.textContent.includes(t)));
  assert.deepEqual(await card(page, 'Электронная почта'),
    ['Электронная почта ✓: Привязана: ••••••••••. Сюда придут коды восстановления пароля.', '[Сменить]', '[Отвязать]', '[Показать]']);
  assert.deepEqual(await card(page, 'Telegram'), ['Telegram ✓: Привязан: ••••••••••. Бот пришлёт уведомление о входе с нового ПК, а командой /logout можно выйти на всех устройствах.',
    '[Отвязать]', '[Показать]']);
  assert.deepEqual(await inClear(), []);
  // The address the code went to is the same secret.
  await page.click('.sec-card:has-text("Электронная почта") >> text=Сменить');
  await page.fill('[placeholder="name@example.com"]', email);
  await page.click('text=Отправить код');
  await page.waitForSelector('[placeholder="123456"]');
  assert.equal((await card(page, 'Электронная почта'))[1], 'hint: Код отправлен на ••••••••••. Не видите письмо — проверьте «Спам».');
  await page.click('.sec-card:has-text("Электронная почта") >> text=Отмена');
  await page.fill('[placeholder="name@example.com"]', '').catch(() => {});
  assert.deepEqual(await inClear(), []);
  // Each card shows its own, on its own press.
  await page.click('.sec-card:has-text("Telegram") >> text=Показать');
  assert.deepEqual(await inClear(), ['steve_builds']);
  assert.deepEqual(await card(page, 'Telegram'), ['Telegram ✓: Привязан: @steve_builds. Бот пришлёт уведомление о входе с нового ПК, а командой /logout можно выйти на всех устройствах.',
    '[Отвязать]']);
  await page.click('.sec-card:has-text("Электронная почта") >> text=Показать');
  assert.deepEqual((await card(page, 'Электронная почта'))[0], `Электронная почта ✓: Привязана: ${email}. Сюда придут коды восстановления пароля.`);
  assert.deepEqual(problems, []);
});

// Fresh backup codes are shown once: while they were never copied, every way
// out of the settings window asks first, and the update screen waits.
test('2FA: fresh codes never copied hold the settings window: every way out asks, "Вернуться к кодам" keeps them', async (t) => {
  const { page, problems } = await securityTab(t, {
    account_info: [{ ok: withSecurity({ twoFactor: true, backupCodesLeft: 1 }) }],
    'security_call /zelvik/2fa/backup': [{ ok: { backupCodes } }],
    update_check: [{ ok: latest }, { ok: release() }],
    update_install: ['hold'],
  });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.click('text=Новые резервные коды');
  await page.keyboard.type('123456');
  await page.click('text=Получить новые коды');
  await page.waitForSelector('.backup-grid');
  const state = () => page.evaluate(() => ({
    asking: document.querySelector('.leave-card')?.textContent ?? null,
    codes: document.querySelectorAll('.backup-grid code').length,
    title: document.querySelector('.settings-main h2')?.textContent ?? null,
    screen: document.querySelector('.app > .screen').className,
  }));
  const asking = 'Резервные коды не сохраненыОни показываются один раз: если уйти сейчас, увидеть их снова не получится.Вернуться к кодамУйти без кодов';
  const kept = { asking: null, codes: 4, title: 'Настройки безопасности', screen: 'screen main-screen' };
  const waysOut = [
    ['another tab', () => page.click('.side-nav >> text=Основные')],
    ['Escape', () => page.keyboard.press('Escape')],
    ['a press on the backdrop', () => page.mouse.click(5, 5)],
    ['the close button', () => page.click('.settings-main [aria-label="Закрыть"]')],
    ['support', () => page.click('.side-bottom >> text=Техподдержка')],
    ['sign-out', () => page.click('.side-bottom [aria-label="Выйти из аккаунта"]')],
  ];
  for (const [name, leave] of waysOut) {
    await leave();
    assert.deepEqual(await state(), { ...kept, asking }, name);
    // Asked once: a second try while asking changes nothing; Escape answers "stay".
    await page.mouse.click(5, 5);
    assert.deepEqual(await state(), { ...kept, asking }, name);
    await page.click('text=Вернуться к кодам');
    assert.deepEqual(await state(), kept, name);
  }
  await page.click('.side-nav >> text=Основные');
  await page.keyboard.press('Escape');
  assert.deepEqual(await state(), kept);
  // A release found meanwhile waits for the settings window.
  await page.clock.runFor(300000);
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === 'update_check').length === 2);
  await frame(page);
  assert.deepEqual(await state(), kept);
  // Copied, the codes no longer hold the window; it closes, and the release comes.
  await page.click('text=Скопировать');
  await page.waitForSelector('text=Скопировано');
  await page.click('.side-nav >> text=Основные');
  assert.deepEqual(await state(), { asking: null, codes: 0, title: 'Основные настройки', screen: 'screen main-screen' });
  await page.keyboard.press('Escape');
  await frame(page);
  await waitScreen(page, 'update');
  assert.deepEqual(problems, []);
});

test('2FA: leaving the codes anyway takes the way asked for', async (t) => {
  const { page, problems } = await securityTab(t, {
    account_info: [{ ok: withSecurity({ twoFactor: true, backupCodesLeft: 1 }) }],
    'security_call /zelvik/2fa/backup': [{ ok: { backupCodes } }],
  });
  await page.click('text=Новые резервные коды');
  await page.keyboard.type('123456');
  await page.click('text=Получить новые коды');
  await page.waitForSelector('.backup-grid');
  await page.click('.side-bottom >> text=Техподдержка');
  await page.click('text=Уйти без кодов');
  await page.waitForSelector('[role=dialog][aria-label="Техподдержка"]');
  assert.equal(await page.locator('.settings-window').count(), 0);
  assert.deepEqual(problems, []);
});

// Reloads after two changes answer out of order: the later request's view
// stands, and the older answer arriving last changes nothing.
test('security: the latest account reload wins over an older one that answers last', async (t) => {
  const bound = withSecurity({ email: 'steve@example.com' }, { sessions: 3 });
  const { page, problems } = await securityTab(t, {
    account_info: [{ ok: bound }, 'hold'],
    logout_others: [{ ok: { closedSessions: 2 } }],
    'security_call /zelvik/security/notify': [{ ok: {} }],
  });
  await page.click('text=Выйти на остальных');
  await waitTab(page, 'result', 'set-result ok: Выход выполнен на других устройствах (2).');
  await page.click('.security .toggle');
  await page.waitForFunction(() => window.__calls.filter(([c]) => c === 'account_info').length === 3);
  // The newer view first (notices on), then the older one (still off).
  await settle(page, 'account_info', { ok: withSecurity({ email: 'steve@example.com', notify: true }) }, 1);
  await waitTab(page, 'notify', 'Уведомлять о входе с нового компьютера: true');
  await settle(page, 'account_info', { ok: { ...bound, sessions: 1 } });
  await frame(page);
  assert.equal((await tab(page)).notify, 'Уведомлять о входе с нового компьютера: true');
  assert.deepEqual(problems, []);
});

test('e-mail: the address (trimmed, with an at sign), the code, the hint without an address, cancel, unbinding', async (t) => {
  const bound = withSecurity({ email: 'steve@example.com' });
  const { page, problems } = await securityTab(t, {
    account_info: [{ ok: fresh }, { ok: bound }, { ok: fresh }],
    'security_call /zelvik/email/start': [{ ok: { sentTo: 's***e@example.com' } }, { ok: {} }],
    'security_call /zelvik/email/confirm': [{ err: 'Неверный код' }, { ok: {} }],
    'security_call /zelvik/email/unlink': [{ ok: {} }],
  });
  const shown = async () => (await card(page, 'Электронная почта')).slice(1);
  await page.click('.sec-card:has-text("Электронная почта") >> text=Привязать');
  assert.equal(await focused(page), 'name@example.com');
  assert.deepEqual(await page.$eval('[placeholder="name@example.com"]', (f) => [f.type, f.maxLength]), ['email', 254]);
  await page.keyboard.type('steve.example.com');
  assert.deepEqual(await shown(), ['<name@example.com=steve.example.com>', '[Отправить код (disabled)]', '[Отмена]']);
  await page.fill('[placeholder="name@example.com"]', '  steve@example.com ');
  await page.click('text=Отправить код');
  await page.waitForSelector('[placeholder="123456"]');
  assert.equal(await focused(page), '123456');
  assert.deepEqual(await shown(), ['hint: Код отправлен на s***e@example.com. Не видите письмо — проверьте «Спам».', '<123456=>', '[Подтвердить (disabled)]', '[Отмена]']);
  await page.click('text=Отмена');
  assert.deepEqual(await shown(), ['[Привязать]']);
  await page.click('.sec-card:has-text("Электронная почта") >> text=Привязать');
  assert.deepEqual(await shown(), ['<name@example.com=steve@example.com>', '[Отправить код]', '[Отмена]']);
  await page.click('text=Отправить код');
  await page.waitForSelector('[placeholder="123456"]');
  assert.equal((await shown())[0], 'hint: Код отправлен на . Не видите письмо — проверьте «Спам».');
  await page.keyboard.type('98 76-54 3');
  assert.deepEqual((await shown()).slice(1, 3), ['<123456=987654>', '[Подтвердить]']);
  await page.click('text=Подтвердить');
  await page.waitForSelector('.sec-card .error');
  assert.deepEqual((await shown()).slice(1), ['<123456=987654>', '[Подтвердить]', '[Отмена]', 'error: Неверный код']);
  await page.click('text=Подтвердить');
  await waitTab(page, 'result', 'set-result ok: Почта привязана.');
  await waitTab(page, 'notify', 'Уведомлять о входе с нового компьютера: false');
  assert.deepEqual(await card(page, 'Электронная почта'),
    ['Электронная почта ✓: Привязана: steve@example.com. Сюда придут коды восстановления пароля.', '[Сменить]', '[Отвязать]']);
  await page.click('.sec-card:has-text("Электронная почта") >> text=Отвязать');
  assert.equal(await focused(page), 'Пароль');
  assert.deepEqual(await shown(), ['<Пароль=>', '[Отвязать почту (disabled)]', '[Отмена]']);
  await page.fill('[placeholder="Пароль"]', 'secret');
  await page.click('text=Отвязать почту');
  await waitTab(page, 'result', 'set-result ok: Почта отвязана.');
  await waitTab(page, 'notify', null);
  const start = ['/zelvik/email/start', { email: 'steve@example.com' }];
  const confirm = ['/zelvik/email/confirm', { code: '987654' }];
  assert.deepEqual(await securityCalls(page), [['account_info'], start, start, confirm, confirm, ['account_info'],
    ['/zelvik/email/unlink', { password: 'secret' }], ['account_info']]);
  assert.deepEqual(problems, []);
});

const waitingHint = 'hint: Откройте бота в Telegram и нажмите «Запустить» — лаунчер сам увидит привязку.';
const polls = async (page) => (await securityCalls(page)).filter(([path]) => path === '/zelvik/security').length;

test('Telegram: the bot link opened, then a poll every 3 s that stops silently after 180 s, at most 60 polls', async (t) => {
  const link = { url: 'https://t.me/zelvik_bot?start=abc' };
  const { page, problems } = await securityTab(t, {
    'security_call /zelvik/telegram/link': [{ ok: { url: 'tg://resolve?domain=zelvik_bot' } }, { ok: link }],
    open_link: [{ err: 'Эту ссылку открыть нельзя.' }, { ok: null }],
    'security_call /zelvik/security': [{ err: 'Сервер ZELVIK ID недоступен: тайм-аут' }, { ok: security }],
  });
  const shown = async () => (await card(page, 'Telegram')).slice(1);
  await page.click('.sec-card:has-text("Telegram") >> text=Привязать');
  await page.waitForSelector('.sec-card .error');
  assert.deepEqual(await shown(), ['[Привязать]', 'error: Эту ссылку открыть нельзя.']);
  await page.clock.runFor(9000);
  assert.equal(await polls(page), 0);
  await page.click('.sec-card:has-text("Telegram") >> text=Привязать');
  await page.waitForSelector(`text=${waitingHint.slice(6)}`);
  assert.deepEqual(await shown(), [waitingHint]);
  await frame(page);
  await page.clock.runFor(2900);
  assert.equal(await polls(page), 0);
  await page.clock.runFor(100);
  assert.equal(await polls(page), 1);
  // A failed poll says nothing; the next one asks again.
  await page.clock.runFor(177000);
  assert.equal(await polls(page), 60);
  assert.deepEqual(await shown(), [waitingHint]);
  await page.clock.runFor(3000);
  await page.waitForFunction(() => !document.body.textContent.includes('лаунчер сам увидит привязку'));
  await page.clock.runFor(30000);
  assert.equal(await polls(page), 60);
  assert.deepEqual(await shown(), ['[Привязать]']);
  assert.equal((await tab(page)).result, null);
  assert.deepEqual((await securityCalls(page)).filter(([path]) => path !== '/zelvik/security'), [['account_info'],
    ['/zelvik/telegram/link', {}], ['open_link', { url: 'tg://resolve?domain=zelvik_bot' }], ['/zelvik/telegram/link', {}], ['open_link', link]]);
  assert.deepEqual(problems, []);
});

test('Telegram: the poll that sees the binding ends the wait and reloads; unbinding with the password; leaving the tab ends the poll', async (t) => {
  const linked = withSecurity({ telegram: '@steve' });
  const { page, problems } = await securityTab(t, {
    account_info: [{ ok: fresh }, { ok: linked }, { ok: fresh }],
    'security_call /zelvik/telegram/link': [{ ok: { url: 'https://t.me/zelvik_bot?start=abc' } }],
    'security_call /zelvik/security': [{ ok: security }, { ok: linked.security }],
    'security_call /zelvik/telegram/unlink': [{ err: 'Неверный пароль' }, { ok: {} }],
  });
  const shown = async () => (await card(page, 'Telegram')).slice(1);
  await page.click('.sec-card:has-text("Telegram") >> text=Привязать');
  await page.waitForSelector(`text=${waitingHint.slice(6)}`);
  await frame(page);
  await page.clock.runFor(6000);
  await waitTab(page, 'result', 'set-result ok: Telegram привязан.');
  await page.clock.runFor(30000);
  assert.equal(await polls(page), 2);
  assert.deepEqual(await card(page, 'Telegram'), ['Telegram ✓: Привязан: @steve. Бот пришлёт уведомление о входе с нового ПК, а командой /logout можно выйти на всех устройствах.', '[Отвязать]']);
  await page.click('.sec-card:has-text("Telegram") >> text=Отвязать');
  assert.equal(await focused(page), 'Пароль');
  assert.deepEqual(await shown(), ['<Пароль=>', '[Отвязать Telegram (disabled)]', '[Отмена]']);
  await page.fill('[placeholder="Пароль"]', 'secret');
  await page.click('text=Отвязать Telegram');
  await page.waitForSelector('.sec-card .error');
  // Cancel keeps the typed password and the error.
  await page.click('.sec-card:has-text("Telegram") >> text=Отмена');
  assert.deepEqual(await shown(), ['[Отвязать]', 'error: Неверный пароль']);
  await page.click('.sec-card:has-text("Telegram") >> text=Отвязать');
  assert.deepEqual(await shown(), ['<Пароль=secret>', '[Отвязать Telegram]', '[Отмена]', 'error: Неверный пароль']);
  await page.click('text=Отвязать Telegram');
  await waitTab(page, 'result', 'set-result ok: Telegram отвязан.');
  await waitTab(page, 'cards', (await tab(page)).cards.with(5, telegramFree));

  // A wait in progress ends with the tab.
  await page.click('.sec-card:has-text("Telegram") >> text=Привязать');
  await page.waitForSelector(`text=${waitingHint.slice(6)}`);
  await frame(page);
  await page.click('.side-nav >> text=Основные');
  await page.clock.runFor(30000);
  assert.equal(await polls(page), 2);
  assert.deepEqual((await securityCalls(page)).filter(([path]) => path.includes('unlink')),
    [['/zelvik/telegram/unlink', { password: 'secret' }], ['/zelvik/telegram/unlink', { password: 'secret' }]]);
  assert.deepEqual(problems, []);
});

// The tab with the two-factor setup open, at the start size and at the
// smallest window, kept as pictures; only the settings content (and the main
// screen's content under the dialog in a narrow window) scrolls.
test('the security tab fits 1000 × 600 and 760 × 440 without overflow', async (t) => {
  for (const size of [{ width: 1000, height: 600 }, { width: 760, height: 440 }]) {
    const tag = `${size.width}x${size.height}`;
    const { page, problems } = await securityTab(t, {
      account_info: [{ ok: withSecurity({ email: 'steve.the.builder@example.com', notify: true }, { sessions: 2 }) }],
      'security_call /zelvik/2fa/setup': [{ ok: totp }],
      'security_call /zelvik/2fa/enable': [{ ok: { backupCodes } }],
    }, { size, reducedMotion: 'reduce' });
    await page.click('.sec-card >> text=Включить');
    await page.waitForSelector('.totp-qr img');
    await page.fill('[placeholder="123456"]', '1234');
    await page.click('.sec-card:has-text("Электронная почта") >> text=Сменить');
    await page.$eval('.settings-scroll', (area) => { area.scrollTop = 0; });
    await frame(page);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(artifacts, `settings-security-${tag}.png`) });
    await page.$eval('.totp-setup', (form) => form.scrollIntoView());
    await frame(page);
    await page.screenshot({ path: join(artifacts, `settings-security-2fa-setup-${tag}.png`) });
    assert.deepEqual(await overflow(page, ['.settings-scroll', '.content']), [], tag);
    // The question when leaving fresh codes that were never copied.
    await page.fill('[placeholder="123456"]', '123456');
    await page.click('text=Включить 2FA');
    await page.waitForSelector('.backup-grid');
    await page.click('.side-nav >> text=Основные');
    await page.waitForSelector('.leave-card');
    await frame(page);
    await page.screenshot({ path: join(artifacts, `settings-security-codes-leave-${tag}.png`) });
    assert.deepEqual(await overflow(page, ['.settings-scroll', '.content']), [], `${tag} asking`);
    assert.deepEqual(problems, []);
  }
});
