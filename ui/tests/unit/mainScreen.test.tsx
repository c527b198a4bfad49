// @vitest-environment jsdom
// The main screen outside the launcher's window, and its place for the
// settings dialog: what it hands the dialog and what the dialog's actions do.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SettingsWindowProps } from '../../src/settings/SettingsWindow';
import type { ShellBridge } from '../../src/shell';

const handed: { props: SettingsWindowProps | null } = vi.hoisted(() => ({ props: null }));
vi.mock('../../src/settings/SettingsWindow', () => ({
  SettingsWindow: (props: SettingsWindowProps) => {
    handed.props = props;
    return <div class="settings-window" />;
  },
}));
const { MainScreen } = await import('../../src/main/MainScreen');

const account = { zelvikId: '100001', nick: 'Steve' };
const flush = () => act(async () => {});

function shell(answers: Record<string, () => Promise<unknown>>) {
  const calls: [string, unknown][] = [];
  window.__ZELVIK__ = {
    label: 'main',
    invoke: (command, args) => {
      calls.push([command, args]);
      return answers[command]?.() ?? Promise.resolve(null);
    },
    listen: async () => 1,
    unlisten: async () => {},
    minimize: async () => {},
    close: async () => {},
  } satisfies ShellBridge;
  return calls;
}

async function openSettings(answers: Record<string, () => Promise<unknown>> = {}) {
  const calls = shell({
    app_version: async () => '1.0.6',
    total_ram_mb: async () => 16384,
    get_settings: async () => ({ ramMb: 4096, sendReports: true, streamerMode: false }),
    ...answers,
  });
  const root = { onLogout: vi.fn(async () => {}), onCheckUpdates: vi.fn(async () => 'ok'), onAccount: vi.fn() };
  render(<MainScreen account={account} onBusy={() => {}} pendingUpdate={null} notice="" onNoticeSeen={() => {}} {...root} />);
  await flush();
  fireEvent.click(document.querySelector('.profile-button')!);
  fireEvent.click(screen.getByRole('menuitem', { name: 'Настройки' }));
  return { calls, root, props: () => handed.props! };
}

afterEach(() => {
  cleanup();
  handed.props = null;
  delete window.__ZELVIK__;
});

describe('the settings dialog slot', () => {
  it('is handed the account, version, settings, memory and the root\'s actions', async () => {
    const { root, props } = await openSettings();
    expect(props()).toMatchObject({
      account, version: '1.0.6', gameIdle: true, totalRam: 16384,
      settings: { ramMb: 4096, sendReports: true, streamerMode: false, hideOnLaunch: true, adminSkipUpdates: false },
    });
    expect(props().onCheckUpdates).toBe(root.onCheckUpdates);
    expect(props().onAccount).toBe(root.onAccount);
  });

  it('save merges the change, shows it at once and sends the whole record', async () => {
    const { calls, props } = await openSettings();
    await act(() => props().save({ streamerMode: true }));
    expect(calls.filter(([c]) => c === 'set_settings')).toEqual([['set_settings', { settings: {
      ramMb: 4096, sendReports: true, streamerMode: true, hideOnLaunch: true, adminSkipUpdates: false, adminSkipMods: false,
      adminNoAutojoin: false } }]]);
    expect(props().settings.streamerMode).toBe(true);
    expect(document.querySelector('.avatar')!.textContent).toBe('•');
    await act(() => props().save({ ramMb: 6144 }));
    expect(calls.at(-1)).toMatchObject(['set_settings', { settings: { ramMb: 6144, streamerMode: true } }]);
  });

  it('a refused save takes its change back and rejects with the text for the dialog, not the hidden status line', async () => {
    let refuse = false;
    const { calls, props } = await openSettings({
      set_settings: async () => (refuse ? Promise.reject('Нет места на диске (os error 28)') : null),
    });
    await act(() => props().save({ ramMb: 6144 }));
    refuse = true;
    let refused: unknown = null;
    await act(() => props().save({ hideOnLaunch: false, ramMb: 8192 }).catch((text) => { refused = text; }));
    expect(refused).toBe('Нет места на диске (os error 28)');
    expect(props().settings).toMatchObject({ hideOnLaunch: true, ramMb: 6144 });
    expect(document.querySelector('.status')!.className).toBe('status idle');
    // The next change merges over the record as it stands again.
    refuse = false;
    await act(() => props().save({ streamerMode: true }));
    expect(calls.at(-1)).toMatchObject(['set_settings', { settings: { hideOnLaunch: true, ramMb: 6144, streamerMode: true } }]);
  });

  it('a refusal leaves alone a key that a later change has already replaced', async () => {
    const answers: ((value: unknown) => void)[] = [];
    const rejections: ((reason: unknown) => void)[] = [];
    const { props } = await openSettings({
      set_settings: () => new Promise((resolve, reject) => { answers.push(resolve); rejections.push(reject); }),
    });
    let first: Promise<void> = Promise.resolve();
    let second: Promise<void> = Promise.resolve();
    act(() => {
      first = props().save({ ramMb: 6144 }).catch(() => {});
      second = props().save({ ramMb: 8192 });
    });
    await act(async () => { rejections[0]('Нет места на диске (os error 28)'); await first; });
    expect(props().settings.ramMb).toBe(8192);
    await act(async () => { answers[1](null); await second; });
    expect(props().settings.ramMb).toBe(8192);
  });

  it('support replaces it with the support form; sign-out closes it first, then signs out', async () => {
    const { root, props } = await openSettings();
    act(() => props().onSupport());
    expect(document.querySelector('.settings-window')).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Техподдержка' })).toBeTruthy();
    fireEvent.click(screen.getByText('Отмена'));
    fireEvent.click(document.querySelector('.profile-button')!);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Настройки' }));
    act(() => props().onLogout());
    expect(document.querySelector('.settings-window')).toBeNull();
    expect(root.onLogout).toHaveBeenCalledTimes(1);
    fireEvent.click(document.querySelector('.profile-button')!);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Настройки' }));
    act(() => props().onClose());
    expect(document.querySelector('.settings-window')).toBeNull();
  });
});

describe('outside the shell', () => {
  it('asks nothing, the hero waits, the news are empty, and a press on play shows the web view\'s failure', async () => {
    render(<MainScreen account={account} onBusy={() => {}} pendingUpdate={null} notice="" onNoticeSeen={() => {}}
      onLogout={async () => {}} onCheckUpdates={async () => ''} onAccount={() => {}} />);
    await flush();
    expect(document.querySelector('.online-count')!.textContent).toBe('…');
    expect(document.querySelector('.server-state')!.textContent).toBe('Подключаемся к серверу…');
    expect(document.querySelector('.news .empty')!.textContent).toBe('Пока новостей нет — загляните позже.');
    expect(document.querySelector('.status-text')!.textContent).toBe('Готово к запуску');
    fireEvent.click(document.querySelector('.play-button')!);
    await flush();
    expect(document.querySelector('.status')!.className).toBe('status error');
    expect(document.querySelector('.status-text')!.textContent).not.toBe('');
    expect(document.querySelector('.play-button')!.textContent).toBe('Играть');
  });
});
