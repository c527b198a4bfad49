// @vitest-environment jsdom
// The security tab's rules: the protection level, the dates and sentences,
// the code filters, and the tab outside the launcher's window.
import { cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import {
  accountInfoFrom, appOrBackupCode, formatLongDate, groupedSecret, levelLook, pcText, securityLevel, sixDigits,
} from '../../src/settings/security/accountInfo';
import { SecuritySettings } from '../../src/settings/security/SecuritySettings';

afterEach(cleanup);

describe('securityLevel', () => {
  const sec = { twoFactor: false, email: '', telegram: '' };
  it.each([
    ['nothing loaded', null, 0, '…', 'lvl-base'],
    ['a fresh account with one session', { sessions: 1, security: sec }, 2, 'Базовый', 'lvl-base'],
    ['no session counts as one', { sessions: 0 }, 2, 'Базовый', 'lvl-base'],
    ['two sessions and nothing else', { sessions: 2 }, 1, 'Базовый', 'lvl-base'],
    ['2FA, an address, two sessions', { sessions: 2, security: { ...sec, twoFactor: true, email: 'a@b.c' } }, 3, 'Хороший', 'lvl-good'],
    ['2FA, Telegram, one session', { sessions: 1, security: { ...sec, twoFactor: true, telegram: '@a' } }, 4, 'Высокий', 'lvl-high'],
  ])('%s', (_, answer, level, word, className) => {
    const computed = securityLevel(answer === null ? null : accountInfoFrom(answer));
    expect(computed).toBe(level);
    expect(levelLook(computed)).toEqual({ word, className });
  });
});

describe('texts', () => {
  it.each([
    [Date.UTC(2025, 2, 5, 12), '5 марта 2025'],
    ['2024-12-31T12:00:00Z', '31 декабря 2024'],
    [0, '—'],
    ['', '—'],
    [null, '—'],
    ['не дата', '—'],
  ])('formatLongDate(%j) is %j', (time, text) => expect(formatLongDate(time)).toBe(text));

  it('the PC sentence: "компьютеру" for exactly one, the rule only when the server enforces it', () => {
    const pcs = (count: number, rule: boolean) => pcText(accountInfoFrom({ pcs: count, onePcOneAccount: rule }));
    expect(pcs(1, true)).toBe('Аккаунт привязан к 1 компьютеру. На сервере правило: один ПК — один аккаунт.');
    expect(pcs(21, false)).toBe('Аккаунт привязан к 21 компьютерам. ');
    expect(pcs(0, true)).toBe('Появится после первого входа в игру с этого компьютера.');
  });

  it('the key in groups of four without a trailing space', () => {
    expect(groupedSecret('JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP')).toBe('JBSW Y3DP EHPK 3PXP JBSW Y3DP EHPK 3PXP');
    expect(groupedSecret('ABCDEF')).toBe('ABCD EF');
  });

  it('the code fields keep digits (6) or Latin letters and digits (8)', () => {
    expect(sixDigits(' 12-34 5６7a8')).toBe('123457');
    expect(appOrBackupCode('ab-12 cд3_d4e5f6')).toBe('ab12c3d4');
  });
});

describe('SecuritySettings outside the launcher', () => {
  it('asks nothing and shows the loading state with the "soon" cards', () => {
    const { container } = render(<SecuritySettings streamer={false} />);
    expect(container.querySelector('.sec-level')?.className).toBe('sec-level lvl-base');
    expect(container.querySelector('.sec-level h3')?.textContent).toBe('Уровень защиты: …');
    expect(container.querySelector('.sec-level p')?.textContent).toBe('Загружаем данные аккаунта…');
    expect(Array.from(container.querySelectorAll('.sec-card.soon h3')).map((h) => h.textContent))
      .toEqual(['2FAСкоро', 'Электронная почтаСкоро', 'TelegramСкоро', 'VKСкоро']);
  });
});
