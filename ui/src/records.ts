// The records the native side sends the page, with the keys the page reads.

/**
 * The signed-in player, as the sign-in commands and the session check answer.
 * Account numbers come as their decimal digits: they may exceed the numbers a
 * page reads exactly (2^53), and are shown and sent back as they came.
 */
export interface Account {
  zelvikId: string;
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

/** The player's settings as `get_settings` answers and `set_settings` takes them whole. */
export interface Settings {
  ramMb: number;
  sendReports: boolean;
  streamerMode: boolean;
  hideOnLaunch: boolean;
  adminSkipUpdates: boolean;
  adminSkipMods: boolean;
  adminNoAutojoin: boolean;
}

/** The payload of "launch-progress"; the page reads `pct` and `msg`. */
export interface LaunchProgress {
  stage?: string;
  pct: number | null;
  msg?: string | null;
}

/** The payload of "game-crash"; the page reads `reason` and `tail`. */
export interface GameCrash {
  profile?: string;
  reason: string;
  tail: string;
  kind?: string;
  cause?: string;
}

/** The players part of the account server's status. */
export interface Players {
  online: number;
  max: number;
}

/** An announcement's link: always an http or https address. */
export interface Link {
  url: string;
  text: string;
}

/** One element of the `announcements` answer. */
export interface Announcement {
  id: unknown;
  title: string;
  body: string;
  level: string;
  pinned: boolean;
  link: Link | null;
  createdAt: string;
  updatedAt: string;
}

/** A player as the account server describes him to staff (`admin_find_player`, `admin_rename`). */
export interface PlayerInfo {
  nick: string;
  /** Decimal digits, like `Account.zelvikId`. */
  zelvikId: string;
  staticId?: number;
  online?: boolean;
  /** Milliseconds since 1970 UTC. */
  createdAt?: number;
  nickHistory?: { oldNick: string }[];
}
