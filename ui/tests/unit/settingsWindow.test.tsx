// @vitest-environment jsdom
// The settings window outside the launcher's window: it asks nothing, and the
// admin tab stays hidden; the version gesture still leads to the unlock form.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as bridge from '../../src/bridge';
import { defaultSettings } from '../../src/main/settingsRecord';
import { SettingsWindow } from '../../src/settings/SettingsWindow';

vi.mock('../../src/bridge', async (actual) => ({
  ...(await actual<typeof bridge>()),
  adminStatus: vi.fn(async () => true),
  gameFolderPath: vi.fn(async () => '/game'),
}));

afterEach(cleanup);

describe('outside the shell', () => {
  it('shows the general tab without asking for admin mode or the game folder', async () => {
    const rejections: unknown[] = [];
    const onRejection = (reason: unknown) => rejections.push(reason);
    process.on('unhandledRejection', onRejection);
    render(<SettingsWindow account={{ zelvikId: '100001', nick: 'Steve' }} version="" settings={defaultSettings}
      save={async () => {}} gameIdle totalRam={0} onClose={vi.fn()} onLogout={vi.fn()} onSupport={vi.fn()}
      onCheckUpdates={async () => ''} onAccount={vi.fn()} />);
    await act(async () => {});
    expect([...document.querySelectorAll('.side-nav button')].map((b) => b.textContent)).toEqual(['Основные', 'Безопасность']);
    expect(document.querySelector('.set-path .path')!.textContent).toBe('…');
    for (let i = 0; i < 5; i++) fireEvent.click(document.querySelector('.version-click')!);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Доступ администратора');
    await act(async () => {});
    process.off('unhandledRejection', onRejection);
    expect(rejections).toEqual([]);
    expect(bridge.adminStatus).not.toHaveBeenCalled();
    expect(bridge.gameFolderPath).not.toHaveBeenCalled();
  });
});
