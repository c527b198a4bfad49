import { useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { ToggleSwitch } from '../components/ToggleSwitch';
import type { Settings } from '../records';
import { useMounted } from '../useMounted';
import { SettingRow } from './SettingRow';

export interface SaveRefusal {
  key: keyof Settings;
  text: string;
}

/**
 * Saves one key of the settings at a time and keeps the last refusal, so the
 * tab can show it under the control that made it (the control itself is back
 * in its old position: the save took the change back). The next save clears it.
 */
export function useSaveRefusal(save: (change: Partial<Settings>) => Promise<void>) {
  const shown = useMounted();
  const [refusal, setRefusal] = useState<SaveRefusal | null>(null);
  const saveKey = <K extends keyof Settings>(key: K, value: Settings[K]) => {
    setRefusal(null);
    save({ [key]: value } as Partial<Settings>).catch((reason) => {
      if (shown.current) setRefusal({ key, text: errorText(reason) });
    });
  };
  /** The refusal's red line for the row of `key`, or nothing. */
  const refusalOf = (key: keyof Settings) =>
    refusal?.key === key ? <p class="set-result error">{refusal.text}</p> : null;
  return { saveKey, refusalOf };
}

/** A switch row of a tab: the boolean key it turns, its title and its text. */
export interface SwitchSetting {
  key: { [K in keyof Settings]: Settings[K] extends boolean ? K : never }[keyof Settings];
  title: string;
  text: string;
}

/** One setting row per switch, each saving its key alone and showing its own refusal. */
export function switchRows(list: SwitchSetting[], settings: Settings, saves: ReturnType<typeof useSaveRefusal>) {
  return list.map(({ key, title, text }) => (
    <SettingRow key={key} title={title} text={text}
      action={<ToggleSwitch on={settings[key]} onChange={(on) => saves.saveKey(key, on)} />} below={saves.refusalOf(key)} />
  ));
}
