// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ModalDialog } from '../../src/components/ModalDialog';
import { ToggleSwitch } from '../../src/components/ToggleSwitch';
import { WindowButtons } from '../../src/components/WindowButtons';
import { Icons } from '../../src/components/Icons';
import type { ShellBridge } from '../../src/shell';

afterEach(() => {
  cleanup();
  delete window.__ZELVIK__;
});

describe('ModalDialog', () => {
  function dialog() {
    const onClose = vi.fn();
    render(
      <ModalDialog title="Настройки" onClose={onClose}>
        <input aria-label="поле" />
      </ModalDialog>,
    );
    return { onClose, box: screen.getByRole('dialog', { name: 'Настройки' }), field: screen.getByLabelText('поле') };
  }

  it('closes on Escape even with the focus in one of its fields', () => {
    const { onClose, field } = dialog();
    field.focus();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on a press on the backdrop itself, not on a press inside released over the backdrop', () => {
    const { onClose, box, field } = dialog();
    const backdrop = box.parentElement!;
    fireEvent.mouseDown(field);
    fireEvent.mouseUp(backdrop);
    fireEvent.click(backdrop);
    fireEvent.mouseDown(box);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes through its close button, and stops listening for Escape once gone', () => {
    const { onClose } = dialog();
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => cleanup());
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('ToggleSwitch', () => {
  it.each([
    [true, false],
    [false, true],
  ])('on=%s asks for %s and keeps showing what its owner passes', (on, asked) => {
    const onChange = vi.fn();
    render(<ToggleSwitch on={on} onChange={onChange} />);
    const toggle = screen.getByRole('switch');
    fireEvent.click(toggle);
    expect(onChange).toHaveBeenCalledWith(asked);
    expect(toggle.getAttribute('aria-checked')).toBe(String(on));
    expect(toggle.classList.contains('on')).toBe(on);
  });

  it('ignores clicks while disabled', () => {
    const onChange = vi.fn();
    render(<ToggleSwitch on={false} onChange={onChange} disabled />);
    // As a pointer does it: a disabled button gets no click.
    screen.getByRole('switch').click();
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('WindowButtons', () => {
  it('minimise and close the window that shows the page', () => {
    const asked: string[] = [];
    window.__ZELVIK__ = {
      minimize: async () => { asked.push('minimize'); },
      close: async () => { asked.push('close'); },
    } as unknown as ShellBridge;
    render(<WindowButtons />);
    fireEvent.click(screen.getByRole('button', { name: 'Свернуть' }));
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(asked).toEqual(['minimize', 'close']);
  });

  it('are shown and do nothing outside the shell', () => {
    render(<WindowButtons />);
    expect(() => {
      fireEvent.click(screen.getByRole('button', { name: 'Свернуть' }));
      fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    }).not.toThrow();
  });
});

describe('Icons', () => {
  it('give every glyph in its drawn size, and one glyph may stand in two places at once', () => {
    const sizes = Object.fromEntries(
      Object.keys(Icons).map((name) => {
        const { container } = render(<div>{Icons[name as keyof typeof Icons]}</div>);
        return [name, container.querySelector('svg')!.getAttribute('width')];
      }),
    );
    expect(sizes).toEqual({
      user: '18', logout: '18', close: '12', lock: '24', pc: '24', sessions: '24', shield: '24', key: '24', mail: '24',
      plane: '24', check: '12',
    });
    const { container } = render(<p>{Icons.lock}{Icons.lock}</p>);
    expect(container.querySelectorAll('svg')).toHaveLength(2);
  });
});
