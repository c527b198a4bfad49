// The sign-in screen, registration and password recovery in the built page
// with the mock bridge: each scenario is the answers, what the player does,
// what the screen shows and the calls made.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { account, callsBesideMain, latest, release, waitScreen, withPage } from './page.mjs';

// The sign-in screen after a start without a saved session; `answers` adds the
// screen's own commands.
async function signIn(t, answers = {}) {
  const opened = await withPage(t, { answers: { update_check: [{ ok: latest }], zelvik_session: [{ ok: null }], ...answers } });
  await waitScreen(opened.page, 'auth');
  return opened;
}
const ownCalls = async (page) => (await callsBesideMain(page)).slice(3); // after notice, update check and session
const field = (page, caption) => page.getByLabel(caption, { exact: true });
const text = (page, selector) => page.locator(selector).count().then((n) => (n ? page.textContent(selector) : null));
const cardState = async (page) => ({
  heading: await text(page, '.auth-card h1'),
  green: await text(page, '.auth-card .set-result.ok'),
  error: await text(page, '.auth-card p.error:not(.soft)'),
  submit: await text(page, '.auth-card [type=submit]'),
});

const signInScenarios = [
  {
    name: 'a correct login and password reach the main screen',
    answers: { zelvik_login: [{ ok: account }] },
    act: async (page) => {
      await field(page, 'ZELVIK ID или ник').fill('Steve');
      await field(page, 'Пароль').fill('secret123');
      await field(page, 'Пароль').press('Enter');
    },
    screen: 'main',
    calls: [['zelvik_login', { login: 'Steve', password: 'secret123', otp: null }]],
  },
  {
    name: 'a wrong password shows the refusal in red',
    answers: { zelvik_login: [{ err: 'Неверный ZELVIK ID или пароль.' }] },
    act: async (page) => {
      await field(page, 'ZELVIK ID или ник').fill(' 100001 ');
      await field(page, 'Пароль').fill('wrong');
      await page.click('text=Войти');
    },
    screen: 'auth',
    card: { heading: 'Войдите в аккаунт', green: null, error: 'Неверный ZELVIK ID или пароль.', submit: 'Войти' },
    calls: [['zelvik_login', { login: ' 100001 ', password: 'wrong', otp: null }]],
  },
  {
    name: 'an unreachable account server shows its text',
    answers: { zelvik_login: [{ err: 'Сервер ZELVIK ID недоступен: соединение отклонено' }] },
    act: async (page) => {
      await field(page, 'ZELVIK ID или ник').fill('Steve');
      await field(page, 'Пароль').fill('secret123');
      await page.click('text=Войти');
    },
    screen: 'auth',
    card: { heading: 'Войдите в аккаунт', green: null, error: 'Сервер ZELVIK ID недоступен: соединение отклонено', submit: 'Войти' },
    calls: [['zelvik_login', { login: 'Steve', password: 'secret123', otp: null }]],
  },
  {
    name: 'a one-time code asked for, typed with spaces and hyphens, then accepted',
    answers: { zelvik_login: [{ err: '[2fa]Введите код из приложения-аутентификатора.' }, { err: '[2fa]Код не подошёл.' }, { ok: account }] },
    act: async (page) => {
      await field(page, 'ZELVIK ID или ник').fill('Steve');
      await field(page, 'Пароль').fill('secret123');
      await page.click('text=Войти');
      await page.waitForSelector('.set-result.ok');
      assert.deepEqual(await cardState(page), { heading: 'Войдите в аккаунт', green: 'Введите код из приложения-аутентификатора.', error: null, submit: 'Войти' });
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('autocomplete')), 'one-time-code');
      assert.equal(await page.isDisabled('[type=submit]'), true);
      await page.keyboard.type('12 34-5');
      assert.equal(await field(page, 'Код 2FA').inputValue(), '12345');
      assert.equal(await page.isDisabled('[type=submit]'), true);
      await page.keyboard.press('Enter');
      await page.keyboard.type('0');
      await page.keyboard.press('Enter');
      await page.waitForSelector('text=Код не подошёл.');
      assert.equal(await field(page, 'Код 2FA').inputValue(), '123450');
      await field(page, 'Код 2FA').fill('654321');
      await page.keyboard.press('Enter');
    },
    screen: 'main',
    calls: [
      ['zelvik_login', { login: 'Steve', password: 'secret123', otp: null }],
      ['zelvik_login', { login: 'Steve', password: 'secret123', otp: '123450' }],
      ['zelvik_login', { login: 'Steve', password: 'secret123', otp: '654321' }],
    ],
  },
  {
    name: 'registration without a claim code; the nick goes as typed',
    answers: { zelvik_register: [{ ok: account }] },
    act: async (page) => {
      await field(page, 'ZELVIK ID или ник').fill(' New_Player ');
      await field(page, 'Пароль').fill('password1');
      await page.click('text=Создать');
      assert.equal(await field(page, 'Ник в игре').inputValue(), ' New_Player ');
      assert.equal(await field(page, 'Пароль').inputValue(), 'password1');
      await field(page, 'Пароль ещё раз').fill('password1');
      await page.click('text=Создать аккаунт');
    },
    screen: 'main',
    calls: [['zelvik_register', { nick: ' New_Player ', password: 'password1', claimCode: null }]],
  },
  {
    name: 'registration refused for want of a code shows the claim field, then succeeds with it',
    answers: { zelvik_register: [{ err: 'Этот ник уже играл на сервере — нужен код подтверждения.' }, { ok: account }] },
    act: async (page) => {
      await page.click('text=Создать');
      await field(page, 'Ник в игре').fill('OldTimer');
      await field(page, 'Пароль').fill('password1');
      await field(page, 'Пароль ещё раз').fill('password1');
      await page.click('text=Создать аккаунт');
      await field(page, 'Код для старого ника').waitFor();
      await field(page, 'Код для старого ника').pressSequentially(' ab12cd ');
      assert.equal(await field(page, 'Код для старого ника').inputValue(), ' AB12CD ');
      await page.click('text=Создать аккаунт');
    },
    screen: 'main',
    calls: [
      ['zelvik_register', { nick: 'OldTimer', password: 'password1', claimCode: null }],
      ['zelvik_register', { nick: 'OldTimer', password: 'password1', claimCode: 'AB12CD' }],
    ],
  },
  {
    name: 'a claim code of spaces only is sent as none',
    answers: { zelvik_register: [{ ok: account }] },
    act: async (page) => {
      await page.click('text=Создать');
      await page.click('text=Уже играли на сервере под этим ником?');
      await field(page, 'Ник в игре').fill('Steve');
      await field(page, 'Пароль').fill('password1');
      await field(page, 'Пароль ещё раз').fill('password1');
      await field(page, 'Код для старого ника').fill('   ');
      await page.click('text=Создать аккаунт');
    },
    screen: 'main',
    calls: [['zelvik_register', { nick: 'Steve', password: 'password1', claimCode: null }]],
  },
  ...[
    ['ab', 'password1', 'password1', 'Ник: 3–16 символов, латиница, цифры и _.', 'Ник в игре'],
    ['Steve', 'short', 'other', 'Пароль — не короче 8 символов.', 'Пароль'],
    ['Steve', 'password1', 'password2', 'Пароли не совпадают.', 'Пароль ещё раз'],
  ].map(([nick, password, repeat, error, wrongField]) => ({
    name: `a registration failing its own check (${error}) calls nothing`,
    answers: {},
    act: async (page) => {
      await page.click('text=Создать');
      await field(page, 'Ник в игре').fill(nick);
      await field(page, 'Пароль').fill(password);
      await field(page, 'Пароль ещё раз').fill(repeat);
      await page.click('text=Создать аккаунт');
      assert.equal(await field(page, wrongField).getAttribute('aria-invalid'), 'true');
      assert.equal(await field(page, wrongField).getAttribute('aria-describedby'), await page.getAttribute('[role=alert]', 'id'));
    },
    screen: 'auth',
    card: { heading: 'Создайте аккаунт', green: null, error, submit: 'Создать аккаунт' },
    calls: [],
  })),
];

for (const scenario of signInScenarios) {
  test(`sign-in: ${scenario.name}`, async (t) => {
    const { page, problems } = await signIn(t, scenario.answers);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('autocomplete')), 'username');
    await scenario.act(page);
    if (scenario.screen === 'main') await waitScreen(page, 'main');
    else await page.waitForFunction(() => !document.querySelector('[type=submit]').disabled);
    if (scenario.card) assert.deepEqual(await cardState(page), scenario.card);
    assert.deepEqual(await ownCalls(page), scenario.calls);
    assert.deepEqual(problems, []);
  });
}

const noChannelText = 'К аккаунту не привязаны ни почта, ни Telegram. Напишите в техподдержку на сайте zelvikrp.ru или в Discord — пароль сбросит администрация.';
const recoveryScenarios = [
  {
    name: 'both channels, by e-mail, with two-factor sign-in',
    options: { email: 's***@mail.ru', telegram: true },
    buttons: ['На почту s***@mail.ru', 'В Telegram'],
    choose: 'На почту s***@mail.ru',
    channel: 'email',
    sentTo: 's***@mail.ru',
    confirmed: { twoFactor: true },
    green: 'Пароль изменён. Войдите с новым паролем — понадобится и код 2FA.',
  },
  {
    name: 'Telegram only',
    options: { email: '', telegram: true },
    buttons: ['В Telegram'],
    choose: 'В Telegram',
    channel: 'telegram',
    sentTo: 'Telegram @st***',
    confirmed: {},
    green: 'Пароль изменён. Войдите с новым паролем.',
  },
  { name: 'no channel bound', options: { email: '', telegram: false }, buttons: [] },
  { name: 'an options answer with no body', options: null, buttons: [] },
];

for (const scenario of recoveryScenarios) {
  test(`recovery: ${scenario.name}`, async (t) => {
    const answers = [{ ok: scenario.options }, { ok: { sentTo: scenario.sentTo } }, { ok: scenario.confirmed }];
    const { page, problems } = await signIn(t, { recover_call: answers });
    await field(page, 'ZELVIK ID или ник').fill('  Steve  ');
    await field(page, 'Пароль').fill('forgotten');
    await page.click('text=Забыли пароль?');
    assert.equal(await page.textContent('.auth-card h1'), 'Восстановление пароля');
    assert.equal(await field(page, 'ZELVIK ID или ник').inputValue(), '  Steve  ');
    await page.keyboard.press('Enter');
    await page.waitForSelector('text=Продолжить', { state: 'detached' });
    assert.deepEqual(await page.locator('.auth-card button.primary').allTextContents(), scenario.buttons);
    if (!scenario.choose) {
      assert.equal(await page.textContent('.auth-card .error.soft'), noChannelText);
      await page.click('text=Назад ко входу');
      assert.deepEqual(await cardState(page), { heading: 'Войдите в аккаунт', green: null, error: null, submit: 'Войти' });
      assert.equal(await field(page, 'Пароль').inputValue(), '');
      assert.deepEqual(await ownCalls(page), [['recover_call', { path: '/zelvik/recover/options', body: { login: 'Steve' } }]]);
      return;
    }
    await page.click(`text=${scenario.choose}`);
    await page.waitForSelector('text=Сменить пароль');
    assert.equal(await page.textContent('.auth-card p.muted'), `Код отправлен: ${scenario.sentTo}. Он действует 15 минут.`);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('inputmode')), 'numeric');
    await page.keyboard.type('12a34 5');
    assert.equal(await page.isDisabled('[type=submit]'), true);
    await page.keyboard.type('67');
    assert.equal(await field(page, 'Код').inputValue(), '123456');
    await field(page, 'Новый пароль').fill('seven77');
    await field(page, 'Новый пароль ещё раз').fill('other');
    await page.click('[type=submit]');
    assert.equal(await page.textContent('.auth-card p.error'), 'Новый пароль — не короче 8 символов.');
    await field(page, 'Новый пароль').fill('newpass12');
    await page.click('[type=submit]');
    assert.equal(await page.textContent('.auth-card p.error'), 'Пароли не совпадают.');
    await field(page, 'Новый пароль ещё раз').fill('newpass12');
    await page.click('[type=submit]');
    await page.waitForSelector('.set-result.ok');
    assert.deepEqual(await cardState(page), { heading: 'Войдите в аккаунт', green: scenario.green, error: null, submit: 'Войти' });
    assert.equal(await field(page, 'ZELVIK ID или ник').inputValue(), '  Steve  ');
    assert.equal(await field(page, 'Пароль').inputValue(), '');
    assert.deepEqual(await ownCalls(page), [
      ['recover_call', { path: '/zelvik/recover/options', body: { login: 'Steve' } }],
      ['recover_call', { path: '/zelvik/recover/start', body: { login: 'Steve', channel: scenario.channel } }],
      ['recover_call', { path: '/zelvik/recover/confirm', body: { login: 'Steve', code: '123456', newPassword: 'newpass12' } }],
    ]);
    assert.deepEqual(problems, []);
  });
}

test('recovery: a login of spaces is refused without a request; a refusal keeps the step', async (t) => {
  const { page } = await signIn(t, { recover_call: [{ err: 'Аккаунт не найден.' }] });
  await page.click('text=Забыли пароль?');
  await field(page, 'ZELVIK ID или ник').fill('   ');
  await page.click('text=Продолжить');
  assert.equal(await page.textContent('.auth-card p.error'), 'Введите ZELVIK ID или ник.');
  await field(page, 'ZELVIK ID или ник').fill('Nobody');
  await page.click('text=Продолжить');
  await page.waitForSelector('text=Аккаунт не найден.');
  assert.equal(await page.textContent('.auth-card [type=submit]'), 'Продолжить');
  assert.deepEqual(await ownCalls(page), [['recover_call', { path: '/zelvik/recover/options', body: { login: 'Nobody' } }]]);
});

test('pending answers: a second press sends nothing more; the password can be shown', async (t) => {
  const { page } = await signIn(t, { zelvik_login: ['hold'] });
  await field(page, 'ZELVIK ID или ник').fill('Steve');
  await field(page, 'Пароль').fill('secret123');
  await page.click('button[aria-label="Показать пароль"]');
  assert.equal(await page.getAttribute('.password input', 'type'), 'text');
  await page.click('button[aria-label="Скрыть пароль"]');
  assert.equal(await page.getAttribute('.password input', 'type'), 'password');
  await page.click('[type=submit]');
  await page.waitForSelector('text=Подождите…');
  await field(page, 'Пароль').press('Enter');
  await page.click('[type=submit]', { force: true });
  assert.equal(await page.isDisabled('[type=submit]'), true);
  assert.deepEqual((await ownCalls(page)).map(([c]) => c), ['zelvik_login']);
  await page.evaluate(() => window.__mock.settle('zelvik_login', { err: 'Неверный ZELVIK ID или пароль.' }));
  await page.waitForSelector('text=Неверный ZELVIK ID или пароль.');
  assert.equal(await page.textContent('[type=submit]'), 'Войти');
});

test('pending answers: a screen replaced by the update screen is not updated by a late refusal', async (t) => {
  const { page, problems } = await withPage(t, {
    answers: { update_check: [{ ok: latest }, { ok: release() }], zelvik_session: [{ ok: null }], zelvik_login: ['hold'], update_install: ['hold'] },
  });
  await waitScreen(page, 'auth');
  await field(page, 'ZELVIK ID или ник').fill('Steve');
  await field(page, 'Пароль').fill('secret123');
  await page.click('[type=submit]');
  await page.clock.runFor(300000);
  await waitScreen(page, 'update');
  await page.evaluate(() => window.__mock.settle('zelvik_login', { err: 'Неверный ZELVIK ID или пароль.' }));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  await page.clock.runFor(1000);
  assert.equal(await page.locator('text=Неверный ZELVIK ID или пароль.').count(), 0);
  await waitScreen(page, 'update');
  assert.deepEqual(problems, []);
});

test('pending answers: recovery left early ignores a late options answer but still hands over a late success', async (t) => {
  const { page } = await signIn(t, { recover_call: ['hold'] });
  await field(page, 'ZELVIK ID или ник').fill('Steve');
  await page.click('text=Забыли пароль?');
  await page.click('text=Продолжить');
  await page.click('text=Назад ко входу');
  await page.evaluate(() => window.__mock.settle('recover_call', { ok: { email: 'x@y', telegram: true } }));
  await page.clock.runFor(1000);
  assert.deepEqual(await cardState(page), { heading: 'Войдите в аккаунт', green: null, error: null, submit: 'Войти' });
});

test('pending answers: a password set after the player went back still reaches the sign-in card', async (t) => {
  const { page } = await signIn(t, { recover_call: ['hold'] });
  await field(page, 'ZELVIK ID или ник').fill('Steve');
  await field(page, 'Пароль').fill('forgotten');
  await page.click('text=Забыли пароль?');
  await page.click('text=Продолжить');
  await page.evaluate(() => window.__mock.settle('recover_call', { ok: { telegram: true } }));
  await page.click('text=В Telegram');
  await page.evaluate(() => window.__mock.settle('recover_call', { ok: { sentTo: 'Telegram' } }));
  await field(page, 'Код').fill('123456');
  await field(page, 'Новый пароль').fill('newpass12');
  await field(page, 'Новый пароль ещё раз').fill('newpass12');
  await page.click('text=Сменить пароль');
  await page.waitForSelector('text=Сохраняем…');
  await page.click('text=Назад ко входу');
  await field(page, 'Пароль').fill('typed meanwhile');
  await page.evaluate(() => window.__mock.settle('recover_call', { ok: { twoFactor: false } }));
  await page.waitForSelector('.set-result.ok');
  assert.deepEqual(await cardState(page), { heading: 'Войдите в аккаунт', green: 'Пароль изменён. Войдите с новым паролем.', error: null, submit: 'Войти' });
  assert.equal(await field(page, 'Пароль').inputValue(), '');
});
