import { describe, expect, it } from 'vitest';
import { filterOtp, registrationProblem } from '../../src/auth/AuthScreen';
import { offeredChannels, recoveredText } from '../../src/auth/RecoverForm';

describe('the registration checks, first failure wins', () => {
  it.each([
    ['St', 'password1', 'password1', ['Ник: 3–16 символов, латиница, цифры и _.', 'name']],
    ['Стив', 'password1', 'password1', ['Ник: 3–16 символов, латиница, цифры и _.', 'name']],
    ['Steve-1', 'password1', 'password1', ['Ник: 3–16 символов, латиница, цифры и _.', 'name']],
    ['A'.repeat(17), 'short', 'other', ['Ник: 3–16 символов, латиница, цифры и _.', 'name']],
    ['  Steve_1  ', 'password1', 'password1', null],
    ['Steve', 'seven77', 'different', ['Пароль — не короче 8 символов.', 'password']],
    ['Steve', 'password1', 'password2', ['Пароли не совпадают.', 'repeat']],
    ['Steve', 'password1', 'password1 ', ['Пароли не совпадают.', 'repeat']],
    ['abc', '12345678', '12345678', null],
  ])('%j / %j / %j', (name, password, repeat, problem) => {
    expect(registrationProblem(name, password, repeat)).toEqual(problem);
  });
});

describe('the one-time code field', () => {
  it.each([
    ['12 34-56', '123456'],
    ['abcDEF123', 'abcDEF12'],
    ['код: 987654', '987654'],
    ['', ''],
  ])('keeps %j as %j', (typed, kept) => expect(filterOtp(typed)).toBe(kept));
});

describe('the recovery channels', () => {
  it.each([
    [{ email: 'p***@mail.ru', telegram: true }, { email: 'p***@mail.ru', telegram: true }],
    [{ telegram: '@steve' }, { email: null, telegram: true }],
    [{ email: '', telegram: false }, { email: null, telegram: false }],
    [{ telegram: '' }, { email: null, telegram: false }],
    [null, { email: null, telegram: false }],
    [undefined, { email: null, telegram: false }],
    ['text', { email: null, telegram: false }],
  ])('%j offers %j', (options, channels) => expect(offeredChannels(options)).toEqual(channels));

  it.each([
    [{ twoFactor: true }, 'Пароль изменён. Войдите с новым паролем — понадобится и код 2FA.'],
    [{ twoFactor: false }, 'Пароль изменён. Войдите с новым паролем.'],
    [null, 'Пароль изменён. Войдите с новым паролем.'],
  ])('a confirm answer %j hands back %j', (answer, text) => expect(recoveredText(answer)).toBe(text));
});
