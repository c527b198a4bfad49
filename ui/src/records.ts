// The records the native side sends the page, with the keys the page reads.

/** The signed-in player, as the sign-in commands and the session check answer. */
export interface Account {
  zelvikId: number;
  nick: string;
  uuid?: string;
}

/** The answer of the launcher-update check. */
export interface UpdateStatus {
  status: 'skipped' | 'offline' | 'latest' | 'available' | string;
  downloadPage?: string;
  current?: string;
  latest?: string;
  mandatory?: boolean;
  notes?: string | null;
  error?: string;
}

/** The payload of "update-progress". */
export interface UpdateProgress {
  pct: number | null;
  msg: string;
}
