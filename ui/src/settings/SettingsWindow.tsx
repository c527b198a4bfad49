// The settings dialog of the main screen. The main screen shows it while its
// dialog slot holds "settings" and hands it the inputs below; the dialog
// itself (tabs, general, security and admin settings) is built in its own
// work, and until then its place stays empty.
import type { Account, Settings } from '../records';

export interface SettingsWindowProps {
  account: Account;
  /** The launcher's version; empty until `app_version` answered. */
  version: string;
  settings: Settings;
  /** Merges a partial record, shows it at once and sends the whole record; a failure shows in the play bar. */
  save: (change: Partial<Settings>) => Promise<void>;
  /** True when no game is launching or running. */
  gameIdle: boolean;
  /** Physical memory in MiB; 0 until known. */
  totalRam: number;
  onClose: () => void;
  /** Closes the dialog, then signs the player out. */
  onLogout: () => void;
  /** Replaces this dialog with the support form. */
  onSupport: () => void;
  onCheckUpdates: () => Promise<string>;
  onAccount: (account: Account) => void;
}

export function SettingsWindow(_props: SettingsWindowProps) {
  return null;
}
