// The security tab of the settings window: password, other sessions, sign-in
// notices, two-factor sign-in, e-mail and Telegram. Built in its own work;
// until then its place stays empty.
export interface SecuritySettingsProps {
  /** The settings' streamer mode: secrets and addresses stay hidden until asked for. */
  streamer: boolean;
}

export function SecuritySettings(_props: SecuritySettingsProps) {
  return null;
}
