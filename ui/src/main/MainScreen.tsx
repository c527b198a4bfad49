import { useEffect, useRef, useState } from 'preact/hooks';
import {
  appVersion, errorText, forumLink, getSettings, inShell, openLink, setSettings, siteLink, totalRamMb, type Json,
} from '../bridge';
import { Logo } from '../components/Logo';
import { ModalDialog } from '../components/ModalDialog';
import { WindowButtons } from '../components/WindowButtons';
import { FeedbackForm } from '../feedback/FeedbackForm';
import { NewsPanel } from '../news/NewsPanel';
import type { Account, Settings, UpdateStatus } from '../records';
import { Toast } from '../root/Toast';
import { SettingsWindow } from '../settings/SettingsWindow';
import { dragRegion } from '../shell';
import { useMounted } from '../useMounted';
import { CrashDialog } from './CrashDialog';
import { PlayBar } from './PlayBar';
import { ProfileMenu } from './ProfileMenu';
import { ServerHero } from './ServerHero';
import { defaultSettings, settingsFrom } from './settingsRecord';
import { useLaunch } from './useLaunch';
import { useServerStatus } from './useServerStatus';

export interface MainScreenProps {
  account: Account;
  onLogout: () => Promise<void>;
  onBusy: (busy: boolean) => void;
  /** Tells the root whether the settings window or the support form is open: a found release waits for them. */
  onDialog: (open: boolean) => void;
  pendingUpdate: UpdateStatus | null;
  notice: string;
  onNoticeSeen: () => void;
  onCheckUpdates: () => Promise<string>;
  onAccount: (account: Account) => void;
}

type Dialog = null | 'settings' | 'feedback' | 'crash';

const ignore = () => {};

// The signed-in player's screen: the top bar with the profile menu, the
// notice toast, the server hero beside the news, the play bar, and one dialog
// at a time (settings, support or the crash details).
export function MainScreen(props: MainScreenProps) {
  const { account, onLogout, onBusy, onDialog, pendingUpdate, notice, onNoticeSeen } = props;
  const shown = useMounted();
  const launch = useLaunch();
  const { players, serverUp } = useServerStatus();
  const [dialog, setDialog] = useState<Dialog>(null);
  const [settings, setSettingsRecord] = useState<Settings>(defaultSettings);
  // Inside the shell the player's streamer mode is unknown until the native
  // side has given (or taken) the settings: till then the nick and the ID
  // stay masked, so a stream never shows them for a single frame.
  const [settingsKnown, setSettingsKnown] = useState(() => !inShell());
  // Set at the press of sign-out, ahead of the next drawing, so that a press
  // of play in the same moment starts nothing.
  const signingOut = useRef(false);
  const [leaving, setLeaving] = useState(false);
  // The record a save merges over, current even before the next drawing.
  const settingsNow = useRef(settings);
  // The record the native side last took (or gave): where a refused change goes back to.
  const settingsKept = useRef(settings);
  const [totalRam, setTotalRam] = useState(0);
  const [version, setVersion] = useState('');

  useEffect(() => {
    if (!inShell()) return;
    appVersion().then((answer) => {
      if (shown.current && typeof answer === 'string') setVersion(answer);
    }, ignore);
    getSettings().then((answer) => {
      if (!shown.current) return;
      settingsNow.current = settingsFrom(answer);
      settingsKept.current = settingsNow.current;
      setSettingsRecord(settingsNow.current);
      setSettingsKnown(true);
    }, ignore);
    totalRamMb().then((answer) => {
      if (shown.current && typeof answer === 'number') setTotalRam(answer);
    }, ignore);
  }, []);

  const phase = launch.state.phase;
  useEffect(() => onBusy(phase !== 'idle'), [phase]);
  // Nothing typed in the support form or shown in the settings is thrown
  // away by the update screen: the root holds a release while they are open.
  const formOpen = dialog === 'settings' || dialog === 'feedback';
  useEffect(() => onDialog(formOpen), [formOpen]);
  useEffect(() => () => onDialog(false), []);

  // A refused save takes its change back (where no later change has replaced
  // it) and rejects with the refusal's text, for the settings dialog to show:
  // the play bar's status line is hidden behind the dialog.
  const save = async (change: Partial<Settings>) => {
    const merged = { ...settingsNow.current, ...change };
    settingsNow.current = merged;
    setSettingsRecord(merged);
    try {
      await setSettings(merged as unknown as Json);
      settingsKept.current = merged;
      if (shown.current) setSettingsKnown(true);
    } catch (reason) {
      const back = { ...settingsNow.current } as Record<string, unknown>;
      for (const key of Object.keys(change) as (keyof Settings)[]) {
        if (back[key] === merged[key]) back[key] = settingsKept.current[key];
      }
      settingsNow.current = back as unknown as Settings;
      if (shown.current) setSettingsRecord(settingsNow.current);
      throw errorText(reason);
    }
  };
  const close = () => setDialog(null);
  const open = (next: Dialog) => {
    if (!signingOut.current) setDialog(next);
  };
  const streamer = !settingsKnown || settings.streamerMode;
  // Signing out takes up to the account server's time limit: meanwhile the
  // screen says so and starts nothing. A launch in progress is cancelled and
  // its answer awaited first; a game that had started all the same keeps
  // running and the player stays signed in, as while any game runs.
  const signOut = async () => {
    if (signingOut.current) return;
    signingOut.current = true;
    setLeaving(true);
    if ((await launch.settle()) !== 'idle') {
      signingOut.current = false;
      if (shown.current) setLeaving(false);
      return;
    }
    await onLogout();
  };
  const startPlay = () => {
    if (!signingOut.current) launch.start();
  };

  return (
    <div class="screen main-screen">
      <header class="topbar" {...dragRegion}>
        <ProfileMenu account={account} onOpen={open} onLogout={() => void signOut()} locked={phase !== 'idle'}
          streamer={streamer} signingOut={leaving} />
        <div class="topbar-logo" {...dragRegion}>
          <Logo size={42} />
        </div>
        <div class="topbar-right">
          <button type="button" class="top-link" onClick={() => void openLink(forumLink).catch(ignore)}>
            <svg width="15" height="15" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.4"
              stroke-linejoin="round" aria-hidden="true">
              <path d="M2.5 3.5h11v7h-6l-3 2.5v-2.5h-2z" />
            </svg>
            Форум
          </button>
          <button type="button" class="top-link" onClick={() => void openLink(siteLink).catch(ignore)}>Сайт</button>
          <WindowButtons />
        </div>
      </header>
      <Toast notice={notice} onSeen={onNoticeSeen} />
      <main class="content">
        <ServerHero account={account} streamer={streamer} players={players} serverUp={serverUp}
          pendingUpdate={pendingUpdate} launchWarning={launch.state.launchWarning} />
        <NewsPanel />
      </main>
      <PlayBar launch={launch.state} serverUp={serverUp} signingOut={leaving} onPlay={startPlay} onCancel={launch.cancel}
        onStop={launch.stop} onDetails={() => open('crash')} />
      {dialog === 'settings' && (
        <SettingsWindow account={account} version={version} settings={settings} streamer={streamer} save={save}
          gameIdle={phase === 'idle'} totalRam={totalRam} onClose={close} onLogout={() => { close(); void signOut(); }}
          onSupport={() => setDialog('feedback')} onCheckUpdates={props.onCheckUpdates} onAccount={props.onAccount} />
      )}
      {dialog === 'feedback' && (
        <ModalDialog title="Техподдержка" onClose={close}>
          <FeedbackForm nickname={account.nick} onClose={close} />
        </ModalDialog>
      )}
      {dialog === 'crash' && launch.state.lastCrash && <CrashDialog crash={launch.state.lastCrash} onClose={close} />}
    </div>
  );
}
