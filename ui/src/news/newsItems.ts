// What a news item shows, from its announcement: the date, the level badge
// and whether its text is long.
import type { Announcement } from '../records';
import { plainText } from '../text';

const dayAndMonth = new Intl.DateTimeFormat('ru-RU', { day: 'numeric', month: 'long' });

/** The day and the month in the genitive ("5 марта"); empty for an absent or unreadable date. */
export function newsDate(text: unknown): string {
  if (typeof text !== 'string' || text === '') return '';
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? '' : dayAndMonth.format(date);
}

/** The date of the later change: `updatedAt` when given, else `createdAt`. */
export const shownDate = (item: Announcement) =>
  newsDate(typeof item.updatedAt === 'string' && item.updatedAt !== '' ? item.updatedAt : item.createdAt);

const levelLabels: Record<string, string> = { important: 'Важно', warning: 'Внимание' };

/** The badge text of a level; empty (no badge) for "info" and anything else. */
export const levelLabel = (level: unknown) => (typeof level === 'string' ? levelLabels[level] ?? '' : '');

/** Over 160 UTF-16 units, or more than 3 lines. */
export function isLong(body: unknown): boolean {
  const text = plainText(body);
  return text.length > 160 || text.split('\n').length > 3;
}
