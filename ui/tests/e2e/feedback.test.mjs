// The support form in its dialog on the main screen, with the mock bridge:
// topics, the length rules, sending, refusals and closing while sending.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, mainScreen, settle } from './page.mjs';

const field = (page) => page.getByPlaceholder('Что случилось или что предложить? Пароль сюда не пишите.');
const sent = async (page) => (await calls(page)).filter(([c]) => c === 'send_feedback');
const openForm = async (page) => {
  await page.click('.profile-button');
  await page.click('text=Техподдержка');
  await page.waitForSelector('[role=dialog][aria-label="Техподдержка"]');
};
const form = (page) => page.evaluate(() => ({
  chips: [...document.querySelectorAll('.chip')].map((c) => `${c.className}: ${c.textContent}`),
  hint: document.querySelector('.feedback .hint')?.textContent,
  error: document.querySelector('.feedback .error')?.textContent ?? null,
  send: `${document.querySelector('.feedback [type=submit]')?.textContent}${document.querySelector('.feedback [type=submit]')?.disabled ? ' (disabled)' : ''}`,
}));

test('feedback: the form, five letters besides spaces, the chosen topic and the text as typed', async (t) => {
  const { page, problems } = await mainScreen(t, { send_feedback: [{ ok: 17 }] });
  await openForm(page);
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'TEXTAREA');
  assert.equal(await page.$eval('[role=dialog]', (d) => d.className), 'modal');
  assert.deepEqual(await form(page), {
    chips: ['chip on: Ошибка', 'chip: Предложение', 'chip: Жалоба', 'chip: Другое'],
    hint: 'Ник Steve прикрепится к сообщению — так мы сможем ответить.', error: null, send: 'Отправить (disabled)',
  });
  await page.keyboard.type('  abcd  ');
  assert.equal((await form(page)).send, 'Отправить (disabled)');
  await field(page).fill('  Лаги  ');
  assert.equal((await form(page)).send, 'Отправить (disabled)');
  await field(page).fill('  Лагает  ');
  await page.click('text=Предложение');
  assert.equal((await form(page)).send, 'Отправить');
  await page.click('text=Отправить');
  await page.waitForSelector('.feedback.done');
  assert.deepEqual(await page.$eval('.feedback.done', (d) => [...d.children].map((e) => `${e.tagName} ${e.className}: ${e.textContent}`)),
    ['P : Спасибо! Сообщение отправлено разработчикам.', 'BUTTON primary: Готово']);
  assert.deepEqual(await sent(page), [['send_feedback', { category: 'idea', message: '  Лагает  ', nickname: 'Steve' }]]);
  await page.click('.feedback.done button');
  assert.equal(await page.locator('[role=dialog]').count(), 0);
  assert.deepEqual(problems, []);
});

test('feedback: the field takes 4000 characters; a refusal shows under it and goes with the next submit', async (t) => {
  const { page } = await mainScreen(t, {
    send_feedback: [{ err: 'Слишком часто — попробуйте через минуту.' }, 'hold'],
  });
  await openForm(page);
  await field(page).fill('я'.repeat(4001));
  assert.equal((await field(page).inputValue()).length, 4000);
  await page.click('text=Жалоба');
  await page.click('text=Отправить');
  await page.waitForSelector('.feedback .error');
  assert.deepEqual(await form(page), {
    chips: ['chip: Ошибка', 'chip: Предложение', 'chip on: Жалоба', 'chip: Другое'],
    hint: 'Ник Steve прикрепится к сообщению — так мы сможем ответить.', error: 'Слишком часто — попробуйте через минуту.', send: 'Отправить',
  });
  assert.equal((await field(page).inputValue()).length, 4000);
  await page.click('text=Отправить');
  await page.waitForSelector('text=Отправляем…');
  assert.deepEqual(await form(page), {
    chips: ['chip: Ошибка', 'chip: Предложение', 'chip on: Жалоба', 'chip: Другое'],
    hint: 'Ник Steve прикрепится к сообщению — так мы сможем ответить.', error: null, send: 'Отправляем… (disabled)',
  });
  // While sending the topics, the field and "Отмена" stay usable.
  await page.click('text=Другое');
  await field(page).fill('другой текст');
  assert.deepEqual((await sent(page)).map(([, args]) => args.category), ['complaint', 'complaint']);
  await settle(page, 'send_feedback', { err: 'Сообщение длиннее 4000 символов.' });
  await page.waitForSelector('text=Сообщение длиннее 4000 символов.');
  assert.equal(await field(page).inputValue(), 'другой текст');
});

test('feedback: closing while sending drops the outcome; the next opening is fresh; streamer mode keeps the real nick', async (t) => {
  const { page, problems } = await mainScreen(t, { get_settings: [{ ok: { streamerMode: true } }], send_feedback: ['hold'] });
  await page.waitForFunction(() => document.querySelector('.avatar').textContent === '•');
  await openForm(page);
  assert.equal((await form(page)).hint, 'Ник Steve прикрепится к сообщению — так мы сможем ответить.');
  await page.click('text=Другое');
  await field(page).fill('Не запускается игра');
  await page.click('text=Отправить');
  await page.waitForSelector('text=Отправляем…');
  await page.click('text=Отмена');
  assert.equal(await page.locator('[role=dialog]').count(), 0);
  await settle(page, 'send_feedback', { ok: 3 });
  await openForm(page);
  assert.deepEqual(await form(page), {
    chips: ['chip on: Ошибка', 'chip: Предложение', 'chip: Жалоба', 'chip: Другое'],
    hint: 'Ник Steve прикрепится к сообщению — так мы сможем ответить.', error: null, send: 'Отправить (disabled)',
  });
  assert.equal(await field(page).inputValue(), '');
  for (const close of [() => page.keyboard.press('Escape'), () => page.mouse.click(5, 300), () => page.click('[role=dialog] [aria-label="Закрыть"]')]) {
    await close();
    assert.equal(await page.locator('[role=dialog]').count(), 0);
    await openForm(page);
  }
  assert.deepEqual(problems, []);
});
