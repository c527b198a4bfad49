import { ModalDialog } from '../components/ModalDialog';
import type { GameCrash } from '../records';
import { plainText } from '../text';

// Why the game closed: the reason, the scrubbed end of its log, and whether a
// report went to the developers.
export function CrashDialog({ crash, sendReports, onClose }: {
  crash: GameCrash;
  sendReports: boolean;
  onClose: () => void;
}) {
  return (
    <ModalDialog title="Игра закрылась с ошибкой" wide onClose={onClose}>
      <p class="error">{plainText(crash.reason)}</p>
      {plainText(crash.tail) ? <pre class="crash-log">{plainText(crash.tail)}</pre> : null}
      <p class="hint">{sendReports ? 'Отчёт уже отправлен разработчикам.' : 'Отчёты выключены в настройках.'}</p>
    </ModalDialog>
  );
}
