// Text helpers for what the page shows: streamer masking, Russian plural
// forms, Russian number grouping and clock-style durations.

/** Hides a nick or an id in streamer mode behind 6 to 10 bullets. */
export function maskForStreamer(value: string | number, streamerMode: boolean): string {
  const text = String(value);
  if (!streamerMode) return text;
  return '•'.repeat(Math.min(10, Math.max(6, text.length)));
}

/** Picks the Russian word form for n: "1 игрок", "2 игрока", "5 игроков". */
export function pluralRu(n: number, one: string, few: string, many: string): string {
  const mod10 = n % 10;
  const mod100 = n % 100;
  if (mod10 === 1 && mod100 !== 11) return one;
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return few;
  return many;
}

const countFormat = new Intl.NumberFormat('ru-RU');

/** The number as the Russian locale writes it ("1 234" with a no-break space). */
export function formatCount(n: number): string {
  return countFormat.format(n);
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** A duration as a clock: "m:ss" below an hour, "h:mm:ss" from an hour on. */
export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.trunc(ms / 1000));
  const h = Math.trunc(s / 3600);
  const m = Math.trunc((s % 3600) / 60);
  const r = s % 60;
  return h > 0 ? `${h}:${twoDigits(m)}:${twoDigits(r)}` : `${m}:${twoDigits(r)}`;
}

/** A field from outside as the text to show: a text as it is, nothing as empty, anything else in its text form. */
export function plainText(value: unknown): string {
  if (typeof value === 'string') return value;
  return value === null || value === undefined ? '' : String(value);
}
