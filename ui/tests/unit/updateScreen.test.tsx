// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdateStatus } from '../../src/records';
import type { EventRecord, ShellBridge } from '../../src/shell';
import { meterWidth, UpdateScreen } from '../../src/update/UpdateScreen';

const info = (more: Partial<UpdateStatus> = {}): UpdateStatus => ({
  status: 'available', downloadPage: 'https://zelvikrp.ru/launcher', current: '1.0.6', latest: '1.0.7', mandatory: false,
  notes: null, error: '', ...more,
});

// The shell's bridge: update_install waits until the test settles it.
function shell() {
  const calls: [string, Record<string, unknown>][] = [];
  const installs: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const listeners = new Map<number, (record: EventRecord) => void>();
  window.__ZELVIK__ = {
    label: 'main',
    invoke: (command, args) => {
      calls.push([command, args]);
      if (command === 'update_install') return new Promise((resolve, reject) => installs.push({ resolve, reject }));
      return Promise.resolve(null);
    },
    listen: async (_event, handler) => { listeners.set(listeners.size + 1, handler); return listeners.size; },
    unlisten: async (_event, id) => { listeners.delete(id); },
    minimize: async () => {},
    close: async () => {},
  } satisfies ShellBridge;
  const emit = (payload: unknown) => act(() => listeners.forEach((h) => h({ event: 'update-progress', id: 1, payload })));
  return { calls, installs, listeners, emit };
}

const flush = () => act(async () => {});
const meter = () => document.querySelector<HTMLElement>('.meter .bar > div')?.style.width;
const meterText = () => document.querySelector('.meter p')?.textContent;

afterEach(() => {
  cleanup();
  delete window.__ZELVIK__;
});

describe('the bar of the update screen', () => {
  it.each([
    [null, 2],
    [0, 2],
    [1, 2],
    [47.5, 47.5],
    [100, 100],
    [150, 100],
  ])('%s %% fills %s %%', (pct, width) => expect(meterWidth(pct)).toBe(width));
});

describe('UpdateScreen', () => {
  it('installs at once, shows 2 % until the first progress, then follows the events', async () => {
    const bridge = shell();
    render(<UpdateScreen info={info()} onSkip={() => {}} />);
    await flush();
    expect(bridge.calls).toEqual([['update_install', {}]]);
    expect([meter(), meterText()]).toEqual(['2%', 'Готовим обновление…']);
    expect(screen.queryAllByRole('button')).toHaveLength(2); // only the window buttons
    bridge.emit({ pct: 47.5, msg: 'Скачиваем обновление… 5 из 10 МБ' });
    expect([meter(), meterText()]).toEqual(['47.5%', 'Скачиваем обновление… 5 из 10 МБ']);
    bridge.emit({ pct: 1, msg: 'x' });
    expect(meter()).toBe('2%');
  });

  it('after a failure offers retry, the download page and going on; retry clears the error and starts again', async () => {
    const bridge = shell();
    const onSkip = vi.fn();
    render(<UpdateScreen info={info()} onSkip={onSkip} />);
    await flush();
    await act(() => bridge.installs[0].reject('Не удалось обновить лаунчер: сервер не прислал SHA-256 файла'));
    await flush();
    expect(document.querySelector('.meter')).toBeNull();
    expect(document.querySelector('.error')?.textContent).toBe('Не удалось обновить лаунчер: сервер не прислал SHA-256 файла');
    fireEvent.click(screen.getByRole('button', { name: 'Скачать лаунчер заново' }));
    fireEvent.click(screen.getByRole('button', { name: 'Продолжить без обновления' }));
    expect(onSkip).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Повторить' }));
    await flush();
    expect(document.querySelector('.error')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Повторить' })).toBeNull();
    expect(meter()).toBe('2%');
    expect(bridge.calls.map(([c, a]) => [c, a])).toEqual([
      ['update_install', {}],
      ['open_link', { url: 'https://zelvikrp.ru/launcher' }],
      ['update_install', {}],
    ]);
  });

  it('a mandatory release offers no way on without it', async () => {
    const bridge = shell();
    render(<UpdateScreen info={info({ mandatory: true })} onSkip={() => {}} />);
    await flush();
    await act(() => bridge.installs[0].reject('Обновление уже устанавливается.'));
    await flush();
    expect(screen.queryByRole('button', { name: 'Продолжить без обновления' })).toBeNull();
    expect(document.querySelector('.hint')?.textContent).toBe('Обязательное обновление: без него на сервер не зайти.');
  });

  it('shows notes only when there are some, line breaks kept', async () => {
    shell();
    const { rerender } = render(<UpdateScreen info={info({ notes: '' })} onSkip={() => {}} />);
    expect(document.querySelector('.update-notes')).toBeNull();
    rerender(<UpdateScreen info={info({ notes: 'Исправлено:\n— вход\n— звук' })} onSkip={() => {}} />);
    expect(document.querySelector('.update-notes')?.textContent).toBe('Исправлено:\n— вход\n— звук');
  });

  it('a new release handed to the same screen changes what it shows but starts no second installation', async () => {
    const bridge = shell();
    const { rerender } = render(<UpdateScreen info={info()} onSkip={() => {}} />);
    await flush();
    rerender(<UpdateScreen info={info({ latest: '1.0.8' })} onSkip={() => {}} />);
    await flush();
    expect(document.querySelector('.version-jump b')?.textContent).toBe('1.0.8');
    expect(bridge.calls).toEqual([['update_install', {}]]);
  });

  it('ends its subscription when it disappears, and ignores a failure arriving afterwards', async () => {
    const bridge = shell();
    render(<UpdateScreen info={info()} onSkip={() => {}} />);
    await flush();
    expect(bridge.listeners.size).toBe(1);
    act(() => cleanup());
    await flush();
    expect(bridge.listeners.size).toBe(0);
    await act(() => bridge.installs[0].reject('поздно'));
  });
});
