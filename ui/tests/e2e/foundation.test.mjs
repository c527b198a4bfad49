// The shared look in the built page: disabled primary buttons, the focus ring
// for the keyboard only, and text that cannot be selected.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { latest, waitScreen, withPage } from './page.mjs';

async function signInScreen(t, answers = {}) {
  const { page } = await withPage(t, { answers: { update_check: [{ ok: latest }], zelvik_session: [{ ok: null }], ...answers } });
  await waitScreen(page, 'auth');
  return page;
}

test('a disabled primary button keeps its look under hover and press', async (t) => {
  const page = await signInScreen(t, { zelvik_login: ['hold'] });
  await page.getByLabel('ZELVIK ID или ник', { exact: true }).fill('Steve');
  await page.click('[type=submit]');
  await page.waitForSelector('[type=submit]:disabled');
  const look = () => page.$eval('[type=submit]', (b) => {
    const s = getComputedStyle(b);
    return [s.opacity, s.backgroundColor, s.transform];
  });
  const still = await look();
  assert.deepEqual(still, ['0.55', 'rgb(59, 130, 246)', 'none']);
  await page.hover('[type=submit]', { force: true });
  await page.mouse.down();
  assert.deepEqual(await look(), still);
  await page.mouse.up();
});

test('the focus ring shows for the keyboard only', async (t) => {
  const page = await signInScreen(t);
  const ring = (selector) => page.$eval(selector, (e) => {
    const s = getComputedStyle(e);
    return s.outlineStyle === 'none' ? 'none' : `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} ${s.outlineOffset}`;
  });
  await page.click('text=Забыли пароль?');
  await page.click('text=Назад ко входу');
  assert.equal(await ring('.switch .link'), 'none');
  await page.getByLabel('Пароль', { exact: true }).focus();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Забыли пароль?');
  assert.equal(await ring('.auth-card .link.small'), 'solid 2px rgb(59, 130, 246) 2px');
  // A field never shows the ring; its border marks the focus.
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await ring('.password input'), 'none');
  await page.waitForFunction(() => getComputedStyle(document.querySelector('.password input')).borderColor === 'rgb(59, 130, 246)');
});

test('dragging over the text outside fields selects nothing', async (t) => {
  const page = await signInScreen(t);
  const box = await page.locator('.auth-card h1').boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.mouse.dblclick(box.x + 20, box.y + box.height / 2);
  assert.equal(await page.evaluate(() => String(getSelection())), '');
});
