import { ModalDialog } from '../components/ModalDialog';
import type { CrashReportState, GameCrash } from '../records';
import { plainText } from '../text';

/**
 * What the dialog can truthfully say of the report: only what the launcher
 * told about this crash. A crash event that says nothing of it gets no line.
 */
export function crashReportText(report: CrashReportState | undefined): string {
  switch (report) {
    case 'sending':
      return 'Отправляем отчёт разработчикам…';
    case 'sent':
      return 'Отчёт уже отправлен разработчикам.';
    case 'failed':
      return 'Отчёт разработчикам отправить не удалось.';
    case 'off':
      return 'Отчёты выключены в настройках.';
    default:
      return '';
  }
}

// Why the game closed: the reason, the scrubbed end of its log, and what
// became of the report to the developers.
export function CrashDialog({ crash, onClose }: { crash: GameCrash; onClose: () => void }) {
  const report = crashReportText(crash.report);
  return (
    <ModalDialog title="Игра закрылась с ошибкой" wide onClose={onClose}>
      <p class="error">{plainText(crash.reason)}</p>
      {plainText(crash.tail) ? <pre class="crash-log">{plainText(crash.tail)}</pre> : null}
      {report && <p class="hint">{report}</p>}
    </ModalDialog>
  );
}
