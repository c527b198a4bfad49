// The root's decisions, kept apart from drawing: which screen fills the window,
// the start sequence (the "updated" notice, the update check, the saved
// session), the periodic update check, the release held back while a game is
// busy, the manual check of the settings and signing out.
import { errorText } from '../bridge';
import { updateCheckIntervalMs } from '../constants';
import type { Account, UpdateStatus } from '../records';

/** What the root shows; the screens read from it. */
export interface RootState {
  account: Account | null;
  sessionChecked: boolean;
  /** The failure text of the session check at start, for the sign-in screen. */
  signInNotice: string;
  releaseToInstall: UpdateStatus | null;
  /** A release held back while a game is busy, shown as a line on the main screen. */
  pendingRelease: UpdateStatus | null;
  /** The one-time notice shown as the toast. */
  notice: string;
}

export type Screen = 'update' | 'main' | 'auth' | 'boot';

export function chooseScreen(state: RootState): Screen {
  if (state.releaseToInstall) return 'update';
  if (state.sessionChecked) return state.account ? 'main' : 'auth';
  return 'boot';
}

/** The commands the root calls, as the bridge offers them. */
export interface RootCommands {
  inShell(): boolean;
  updateNotice(): Promise<string | null>;
  updateCheck(): Promise<UpdateStatus>;
  zelvikSession(): Promise<Account | null>;
  zelvikLogout(): Promise<unknown>;
}

export const initialRootState: RootState = {
  account: null,
  sessionChecked: false,
  signInNotice: '',
  releaseToInstall: null,
  pendingRelease: null,
  notice: '',
};

export class StartFlow {
  private state: RootState = initialRootState;
  // Marks that are never shown.
  private busy = false;
  private heldRelease: UpdateStatus | null = null;
  private skippedVersion: string | null = null;
  private sessionCheckStarted = false;
  private timer: ReturnType<typeof setInterval> | undefined;
  private gone = false;

  constructor(private readonly commands: RootCommands, private readonly changed: (state: RootState) => void) {}

  get current(): RootState {
    return this.state;
  }

  /** The start sequence; runs once when the root appears. */
  start(): void {
    if (!this.commands.inShell()) {
      this.set({ sessionChecked: true });
      return;
    }
    this.commands.updateNotice().then(
      (version) => {
        if (typeof version === 'string' && version !== '') this.set({ notice: `Лаунчер обновлён до версии ${version}` });
      },
      () => {},
    );
    void this.automaticCheck().then((found) => {
      if (!found && !this.gone) this.sessionCheck();
    });
    this.timer = setInterval(() => void this.automaticCheck(), updateCheckIntervalMs);
  }

  /** The root disappeared: no more timers, answers or session check. */
  stop(): void {
    this.gone = true;
    clearInterval(this.timer);
  }

  /** The update screen's "go on without it". */
  skip = (): void => {
    this.skippedVersion = this.state.releaseToInstall?.latest ?? null;
    this.sessionCheck();
  };

  /** The main screen reports whether a game is launching or running. */
  reportBusy = (busy: boolean): void => {
    this.busy = busy;
    if (!busy && this.heldRelease) {
      const held = this.heldRelease;
      this.heldRelease = null;
      this.set({ releaseToInstall: held, pendingRelease: null });
    }
  };

  /** The settings' "check for updates": a text for the player, or a failure text. */
  checkUpdatesByHand = async (): Promise<string> => {
    const answer = await this.commands.updateCheck();
    switch (answer?.status) {
      case 'available':
        if (this.busy) {
          this.hold(answer);
          return `Найдена версия ${answer.latest} — установится после выхода из игры.`;
        }
        this.skippedVersion = null;
        this.set({ releaseToInstall: answer });
        return `Найдена версия ${answer.latest} — устанавливаем…`;
      case 'offline':
        throw `Не удалось проверить: ${answer.error}`;
      case 'skipped':
        return 'Проверка обновлений выключена в режиме администратора.';
      default:
        return `У вас последняя версия — ${answer?.current}.`;
    }
  };

  /** Back to the sign-in screen whatever happens; a sign-out the launcher
   *  could not make stick (the sign-in stays on the disk) is told there. */
  signOut = async (): Promise<void> => {
    const failure = await this.commands.zelvikLogout().then(() => null, (reason) => errorText(reason));
    this.set(failure === null ? { account: null } : { account: null, signInNotice: failure });
  };

  setAccount = (account: Account): void => this.set({ account });

  noticeSeen = (): void => this.set({ notice: '' });

  /** At start and on every tick: true when a release was found. */
  private async automaticCheck(): Promise<boolean> {
    const answer = await this.commands.updateCheck().catch(() => null);
    if (this.gone) return false;
    if (!answer || answer.status !== 'available') return false;
    if (this.skippedVersion !== null && answer.latest === this.skippedVersion) return false;
    if (this.busy) {
      this.hold(answer);
    } else {
      this.set({ releaseToInstall: answer });
    }
    return true;
  }

  private hold(release: UpdateStatus): void {
    this.heldRelease = release;
    this.set({ pendingRelease: release });
  }

  /** Runs at most once in the life of the page; clears the release to install each time. */
  private sessionCheck(): void {
    this.set({ releaseToInstall: null });
    if (this.sessionCheckStarted) return;
    this.sessionCheckStarted = true;
    this.commands.zelvikSession().then(
      (account) => this.set({ account: account ?? null, sessionChecked: true }),
      (reason) => this.set({ signInNotice: errorText(reason), sessionChecked: true }),
    );
  }

  private set(change: Partial<RootState>): void {
    if (this.gone) return;
    this.state = { ...this.state, ...change };
    this.changed(this.state);
  }
}
