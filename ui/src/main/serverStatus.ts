// The hero's big number and the line under it, from the last status answer.
import type { Players } from '../records';
import { formatCount, pluralRu } from '../text';

const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/**
 * The `players` of a status answer, or none. A `players` without numeric
 * `online` and `max` counts as none, so the hero never shows "NaN".
 */
export function playersOf(answer: unknown): Players | null {
  const players = (answer as { players?: { online?: unknown; max?: unknown } } | null)?.players;
  if (!players || !isCount(players.online) || !isCount(players.max)) return null;
  return { online: players.online, max: players.max };
}

/** Both none, or the same two numbers. */
export function samePlayers(a: Players | null, b: Players | null): boolean {
  return a === b || (a !== null && b !== null && a.online === b.online && a.max === b.max);
}

export interface ServerSummary {
  count: string;
  line: string;
  down: boolean;
}

/** `serverUp` null is undecided (no answer yet). */
export function serverSummary(players: Players | null, serverUp: boolean | null): ServerSummary {
  const down = serverUp === false;
  if (players) {
    const count = formatCount(players.online);
    if (down) return { count, line: 'Сервер недоступен', down };
    const word = pluralRu(players.max, 'места', 'мест', 'мест');
    return { count, line: `из ${formatCount(players.max)} ${word} · сервер работает`, down };
  }
  if (down) return { count: '—', line: 'Сервер недоступен', down };
  return { count: '…', line: 'Подключаемся к серверу…', down };
}
