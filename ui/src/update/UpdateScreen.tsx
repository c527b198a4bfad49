import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, listenEvent, openLink, updateInstall } from '../bridge';
import { Logo } from '../components/Logo';
import { WindowButtons } from '../components/WindowButtons';
import type { UpdateProgress, UpdateStatus } from '../records';
import { dragRegion } from '../shell';
import { useMounted } from '../useMounted';

/** The bar's width for a progress: never below 2 %, never above 100 %. */
export const meterWidth = (pct: number | null) => Math.min(100, Math.max(2, pct ?? 0));

// Installs a found release by itself and follows it; after a failure offers a
// retry, the download page and, unless the release is mandatory, going on
// without it. A successful installation restarts the launcher.
export function UpdateScreen({ info, onSkip }: { info: UpdateStatus; onSkip: () => void }) {
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [error, setError] = useState('');
  const shown = useMounted();
  const started = useRef(false);

  const install = () => {
    setError('');
    setProgress({ pct: 0, msg: 'Готовим обновление…' });
    updateInstall().catch((reason) => {
      if (!shown.current) return;
      setProgress(null);
      setError(errorText(reason));
    });
  };

  useEffect(() => {
    const subscription = listenEvent<UpdateProgress>('update-progress', (payload) => {
      if (shown.current) setProgress(payload);
    });
    if (!started.current) {
      started.current = true;
      install();
    }
    return () => void subscription.then((stop) => stop());
  }, []);

  return (
    <div class="screen">
      <header class="auth-bar" {...dragRegion}>
        <WindowButtons />
      </header>
      <main class="auth">
        <div class="auth-card update">
          <Logo size={72} />
          <h1>Обновление лаунчера</h1>
          <p class="version-jump">
            <span>{info.current}</span>
            <svg width="14" height="14" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.6"
              aria-hidden="true">
              <path d="M2.5 8h11M9.5 4l4 4-4 4" />
            </svg>
            <b>{info.latest}</b>
          </p>
          {info.notes ? <div class="update-notes">{info.notes}</div> : null}
          {progress && (
            <div class="meter">
              <div class="bar"><div style={{ width: `${meterWidth(progress.pct)}%` }} /></div>
              <p class="muted small">{progress.msg}</p>
            </div>
          )}
          {error && (
            <>
              <p class="error">{error}</p>
              <button type="button" class="primary big" onClick={install}>Повторить</button>
              <button type="button" class="secondary" onClick={() => void openLink(info.downloadPage ?? '').catch(() => {})}>
                Скачать лаунчер заново
              </button>
              {info.mandatory ? (
                <p class="hint center-text">Обязательное обновление: без него на сервер не зайти.</p>
              ) : (
                <button type="button" class="link" onClick={onSkip}>Продолжить без обновления</button>
              )}
            </>
          )}
        </div>
      </main>
    </div>
  );
}
