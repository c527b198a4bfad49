// The general tab: the player's switches and the game's memory, saved the
// moment they change, and the upkeep actions (launcher update, file checks,
// removing the server's files, log folders, moving the game folder).
import { useEffect, useState } from 'preact/hooks';
import {
  chooseGameFolder, deleteServerFiles, errorText, gameFolderPath, inShell, listenEvent, openGameFolder, openLogs,
  verifyFiles,
} from '../bridge';
import type { LaunchProgress, Settings } from '../records';
import { plainText } from '../text';
import { useMounted } from '../useMounted';
import { SettingRow } from './SettingRow';
import { memoryText, sliderMax, sliderPosition, savedRam } from './memory';
import { switchRows, useSaveRefusal, type SwitchSetting } from './useSaveRefusal';

type ActionKey = 'update' | 'full' | 'mods' | 'delete' | 'folder';

interface ActionResult {
  key: ActionKey;
  ok: boolean;
  text: string;
}

export interface GeneralSettingsProps {
  settings: Settings;
  save: (change: Partial<Settings>) => Promise<void>;
  gameIdle: boolean;
  totalRam: number;
  onCheckUpdates: () => Promise<string>;
}

const ignore = () => {};

const switches: SwitchSetting[] = [
  { key: 'streamerMode', title: 'Режим стримера', text: 'Скрывает ваш ник и ZELVIK ID в лаунчере' },
  {
    key: 'hideOnLaunch', title: 'Сворачивать лаунчер во время игры',
    text: 'Лаунчер уходит в трей и возвращается, когда игра закроется',
  },
  {
    key: 'sendReports', title: 'Отчёты о вылетах',
    text: 'Помогают быстрее чинить ошибки: причина вылета и конец лога игры, без паролей',
  },
];

export function GeneralSettings({ settings, save, gameIdle, totalRam, onCheckUpdates }: GeneralSettingsProps) {
  const shown = useMounted();
  const saves = useSaveRefusal(save);
  const { saveKey, refusalOf } = saves;
  const [running, setRunning] = useState<ActionKey | null>(null);
  const [progress, setProgress] = useState<LaunchProgress | null>(null);
  const [result, setResult] = useState<ActionResult | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [path, setPath] = useState('');

  useEffect(() => {
    if (!inShell()) return;
    gameFolderPath().then((answer) => {
      if (shown.current && typeof answer === 'string') setPath(answer);
    }, ignore);
  }, []);

  // Only the file checks report progress; the subscription lasts as long as one runs.
  useEffect(() => {
    if (running !== 'full' && running !== 'mods') return;
    let live = true;
    const subscription = listenEvent<LaunchProgress>('launch-progress', (payload) => {
      if (live) setProgress(payload);
    });
    return () => {
      live = false;
      void subscription.then((stop) => stop());
    };
  }, [running]);

  const run = (key: ActionKey, work: () => Promise<string>) => {
    setRunning(key);
    setResult(null);
    setProgress(null);
    work().then(
      (text) => shown.current && setResult({ key, ok: true, text }),
      (reason) => shown.current && setResult({ key, ok: false, text: errorText(reason) }),
    ).finally(() => {
      if (!shown.current) return;
      setRunning(null);
      setProgress(null);
    });
  };

  const busy = running !== null;
  const locked = busy || !gameIdle;

  // Under a row: its action's progress while it runs, else its result.
  const outcome = (key: ActionKey) => {
    if (running === key && progress) {
      const width = Math.min(100, Math.max(3, typeof progress.pct === 'number' ? progress.pct : 0));
      return (
        <div class="set-progress">
          <div class="bar"><div style={{ width: `${width}%` }} /></div>
          <span>{plainText(progress.msg)}</span>
        </div>
      );
    }
    if (result?.key === key) return <p class={result.ok ? 'set-result ok' : 'set-result error'}>{result.text}</p>;
    return null;
  };

  const checkButton = (key: 'full' | 'mods') => (
    <button type="button" class="set-button" disabled={locked}
      onClick={() => run(key, async () => plainText(await verifyFiles(key === 'mods')))}>
      {running === key ? 'Проверяем…' : 'Проверить файлы'}
    </button>
  );

  const removeFiles = () => {
    setConfirming(false);
    run('delete', async () => ((await deleteServerFiles()) > 0
      ? 'Файлы удалены — при следующем «Играть» скачаются заново.'
      : 'Удалять нечего — файлов сервера нет.'));
  };

  const chooseFolder = () => run('folder', async () => {
    const chosen = await chooseGameFolder();
    if (typeof chosen !== 'string') return 'Папка не изменилась.';
    if (shown.current) setPath(chosen);
    return 'Готово — игра теперь хранится здесь.';
  });

  const max = sliderMax(totalRam);

  return (
    <>
      {switchRows(switches, settings, saves)}
      <SettingRow title="Память для игры" text={memoryText(settings.ramMb, totalRam)} below={
        <>
          <input type="range" class="set-range" min={0} max={max} step={1024} value={sliderPosition(settings.ramMb)}
            disabled={!gameIdle} aria-label="Память для игры"
            onInput={(e) => saveKey('ramMb', savedRam(Number(e.currentTarget.value)))} />
          {refusalOf('ramMb')}
        </>
      } />
      <SettingRow title="Обновления лаунчера" text="Проверьте, доступна ли новая версия лаунчера, и установите её"
        action={
          <button type="button" class="set-button" disabled={busy} onClick={() => run('update', onCheckUpdates)}>
            {running === 'update' ? 'Проверяем…' : 'Проверить обновления'}
          </button>
        } below={outcome('update')} />
      <SettingRow title="Проверка файлов игры"
        text="Minecraft, Fabric и Java: поможет, если игра не запускается или вылетает"
        action={checkButton('full')} below={outcome('full')} />
      <SettingRow title="Проверка файлов сборки"
        text="Моды сервера: поможет, если не прогружаются элементы или не пускает на сервер"
        action={checkButton('mods')} below={outcome('mods')} />
      <SettingRow title="Удаление файлов сервера"
        text="Если не заходит на сервер — удалите моды и их настройки. Миры, скриншоты и карты останутся"
        action={confirming ? (
          <div class="set-confirm">
            <button type="button" class="set-button danger" disabled={locked} onClick={removeFiles}>Точно удалить</button>
            <button type="button" class="set-button ghost" onClick={() => setConfirming(false)}>Отмена</button>
          </div>
        ) : (
          <button type="button" class="set-button" disabled={locked} onClick={() => setConfirming(true)}>Удалить файлы</button>
        )} below={outcome('delete')} />
      <SettingRow title="Папка с логами"
        text="Если что-то пошло не так, передайте логи администрации — так проблему решат быстрее"
        action={<button type="button" class="set-button" onClick={() => void openLogs(false).catch(ignore)}>Открыть папку</button>}
        below={
          <button type="button" class="link small" onClick={() => void openLogs(true).catch(ignore)}>Логи лаунчера</button>
        } />
      <SettingRow title="Папка игры"
        text="Где лежат Minecraft, моды и миры. При смене всё уже скачанное переедет в новую папку"
        action={
          <button type="button" class="set-button" disabled={locked} onClick={chooseFolder}>
            {running === 'folder' ? 'Переносим…' : 'Выбрать папку'}
          </button>
        } below={
          <>
            <div class="set-path">
              <span class="chip-label">Путь</span>
              <span class="path" title={path}>{path || '…'}</span>
              <button type="button" class="link small" onClick={() => void openGameFolder().catch(ignore)}>Открыть</button>
            </div>
            {outcome('folder')}
          </>
        } />
    </>
  );
}
