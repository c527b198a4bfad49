import { useEffect, useState } from 'preact/hooks';
import * as bridge from '../bridge';
import type { Account, UpdateStatus } from '../records';
import { AuthScreen } from '../auth/AuthScreen';
import { MainScreen } from '../main/MainScreen';
import { UpdateScreen } from '../update/UpdateScreen';
import { BootScreen } from './BootScreen';
import { chooseScreen, initialRootState, StartFlow, type RootCommands } from './startFlow';

const shellCommands: RootCommands = {
  inShell: bridge.inShell,
  updateNotice: bridge.updateNotice,
  updateCheck: () => bridge.updateCheck() as Promise<unknown> as Promise<UpdateStatus>,
  zelvikSession: () => bridge.zelvikSession() as Promise<unknown> as Promise<Account | null>,
  zelvikLogout: bridge.zelvikLogout,
};

// The page's root: the one place that chooses the screen.
export function LauncherApp() {
  const [state, setState] = useState(initialRootState);
  const [flow] = useState(() => new StartFlow(shellCommands, setState));
  useEffect(() => {
    flow.start();
    return () => flow.stop();
  }, [flow]);

  const screen = chooseScreen(state);
  return (
    <div class="app">
      {screen === 'update' && <UpdateScreen info={state.releaseToInstall!} onSkip={flow.skip} />}
      {screen === 'main' && (
        <MainScreen account={state.account!} onLogout={flow.signOut} onBusy={flow.reportBusy} onDialog={flow.reportForm}
          pendingUpdate={state.pendingRelease} notice={state.notice} onNoticeSeen={flow.noticeSeen}
          onCheckUpdates={flow.checkUpdatesByHand} onAccount={flow.setAccount} />
      )}
      {screen === 'auth' && <AuthScreen onDone={flow.setAccount} notice={state.signInNotice} />}
      {screen === 'boot' && <BootScreen />}
    </div>
  );
}
