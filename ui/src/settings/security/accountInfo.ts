// The account server's view of the signed-in account as the security tab
// reads it, and the texts made from it.
import type { Json } from '../../bridge';

export interface SecurityInfo {
  twoFactor: boolean;
  backupCodesLeft: number;
  email: string;
  emailAvailable: boolean;
  telegram: string;
  telegramAvailable: boolean;
  notify: boolean;
}

export interface AccountInfo {
  nick: string;
  createdAt: number | string | null;
  pcs: number;
  onePcOneAccount: boolean;
  sessions: number;
  /** Absent when the server offers none of the newer protections. */
  security: SecurityInfo | null;
}

/** What the tab hands each of its protection cards. */
export interface CardProps {
  sec: SecurityInfo;
  /** Loads the account again, so that the tab shows the server's view. */
  reload: () => void;
  /** Puts a success text into the tab's result line. */
  say: (text: string) => void;
}

type Record_ = { [key: string]: Json };

const asRecord = (value: Json | undefined): Record_ =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
const text = (value: Json | undefined) => (typeof value === 'string' ? value : '');
const count = (value: Json | undefined) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

/** The keys the tab reads of the server's answer; anything missing reads as nothing. */
export function accountInfoFrom(answer: Json): AccountInfo {
  const info = asRecord(answer);
  const created = info.createdAt;
  return {
    nick: text(info.nick),
    createdAt: typeof created === 'number' || typeof created === 'string' ? created : null,
    pcs: count(info.pcs),
    onePcOneAccount: info.onePcOneAccount === true,
    sessions: count(info.sessions),
    security: info.security !== null && typeof info.security === 'object' && !Array.isArray(info.security)
      ? securityInfoFrom(info.security) : null,
  };
}

export function securityInfoFrom(answer: Json): SecurityInfo {
  const sec = asRecord(answer);
  return {
    twoFactor: sec.twoFactor === true,
    backupCodesLeft: count(sec.backupCodesLeft),
    email: text(sec.email),
    emailAvailable: sec.emailAvailable === true,
    telegram: text(sec.telegram),
    telegramAvailable: sec.telegramAvailable === true,
    notify: sec.notify === true,
  };
}

/** 0 before the first answer, else 1 to 4: one point each for 2FA, a bound channel and a single session. */
export function securityLevel(info: AccountInfo | null): number {
  if (!info) return 0;
  const sec = info.security;
  return 1 + (sec?.twoFactor ? 1 : 0) + (sec && (sec.email || sec.telegram) ? 1 : 0) + (info.sessions <= 1 ? 1 : 0);
}

/** The level's word and the class that colours it. */
export function levelLook(level: number): { word: string; className: string } {
  if (level === 4) return { word: 'Высокий', className: 'lvl-high' };
  if (level === 3) return { word: 'Хороший', className: 'lvl-good' };
  return { word: level === 0 ? '…' : 'Базовый', className: 'lvl-base' };
}

const longDate = new Intl.DateTimeFormat('ru-RU', { day: 'numeric', month: 'long', year: 'numeric' });

/** "5 марта 2026": day, month name and year, without the year's abbreviation; "—" when there is no time. */
export function formatLongDate(time: number | string | null | undefined): string {
  if (time === null || time === undefined || time === '' || time === 0) return '—';
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '—';
  return longDate.format(date).replace(/\s+г\.$/, '');
}

/** The PC-binding card's sentence. */
export function pcText(info: AccountInfo): string {
  if (info.pcs <= 0) return 'Появится после первого входа в игру с этого компьютера.';
  const word = info.pcs === 1 ? 'компьютеру' : 'компьютерам';
  return `Аккаунт привязан к ${info.pcs} ${word}. ${info.onePcOneAccount ? 'На сервере правило: один ПК — один аккаунт.' : ''}`;
}

/** The sessions card's sentence. */
export function sessionsText(sessions: number): string {
  return sessions <= 1
    ? 'Аккаунт открыт только в этом лаунчере.'
    : `Аккаунт открыт на ${sessions} устройствах. Если это не вы — выйдите на остальных и смените пароль.`;
}

/** The authenticator secret in groups of four, for typing by hand. */
export function groupedSecret(secret: string): string {
  return secret.replace(/(.{4})/g, '$1 ').replace(/ $/, '');
}

/** What a 6-digit code field keeps of an edit. */
export const sixDigits = (value: string) => value.replace(/\D/g, '').slice(0, 6);

/** What the app-or-backup code field keeps of an edit: Latin letters and digits, at most 8. */
export const appOrBackupCode = (value: string) => value.replace(/[^A-Za-z0-9]/g, '').slice(0, 8);

/** A number of closed sessions from an answer, 0 when it has none. */
export const closedSessions = (answer: Json) => count(asRecord(answer).closedSessions);

/** A text key of an answer, empty when absent. */
export const answerText = (answer: Json, key: string) => text(asRecord(answer)[key]);

/** A list of texts of an answer, empty when absent. */
export const answerTexts = (answer: Json, key: string): string[] => {
  const list = asRecord(answer)[key];
  return Array.isArray(list) ? list.filter((item): item is string => typeof item === 'string') : [];
};
