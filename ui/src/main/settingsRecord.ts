// The player's settings record as the main screen holds it.
import type { Settings } from '../records';

export const defaultSettings: Settings = {
  ramMb: 0,
  sendReports: true,
  streamerMode: false,
  hideOnLaunch: true,
  adminSkipUpdates: false,
  adminSkipMods: false,
  adminNoAutojoin: false,
};

/** The answer of `get_settings`: each key takes its value, or its default where missing or null. */
export function settingsFrom(answer: unknown): Settings {
  const given = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const record = { ...defaultSettings } as Record<string, unknown>;
  for (const key of Object.keys(defaultSettings)) {
    if (given[key] !== undefined && given[key] !== null) record[key] = given[key];
  }
  return record as unknown as Settings;
}
