// A fresh list of backup codes, shown once: the player copies or writes them
// down and confirms. Until they are copied, leaving the settings asks first.
import { useState } from 'preact/hooks';
import { useMounted } from '../../useMounted';
import { useHoldLeave } from '../leaveGuard';
import { StreamerCover } from './StreamerCover';

export function BackupCodesView({ codes, onDone, streamer }: { codes: string[]; onDone: () => void; streamer: boolean }) {
  const [copied, setCopied] = useState(false);
  const shown = useMounted();
  useHoldLeave(!copied);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(codes.join('\n'));
      if (shown.current) setCopied(true);
    } catch {
      // No clipboard: the label stays and the player writes the codes down.
    }
  };
  return (
    <div class="backup-codes">
      <p class="hint">
        Резервные коды — если телефона не будет под рукой. Каждый код срабатывает один раз. Сохраните их в надёжном месте: больше они не покажутся.
      </p>
      <StreamerCover streamer={streamer}>
        <div class="backup-grid">
          {codes.map((code, i) => <code key={i}>{code}</code>)}
        </div>
      </StreamerCover>
      <div class="sec-actions">
        <button type="button" class="set-button" onClick={copy}>{copied ? 'Скопировано' : 'Скопировать'}</button>
        <button type="button" class="primary" onClick={onDone}>Я сохранил коды</button>
      </div>
    </div>
  );
}
