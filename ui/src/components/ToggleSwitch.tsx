// An on/off switch without state of its own: it shows `on` and asks its owner
// to change it.
export function ToggleSwitch({ on, onChange, disabled = false }: {
  on: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <button type="button" role="switch" aria-checked={on} class={on ? 'toggle on' : 'toggle'} disabled={disabled}
      onClick={() => onChange(!on)}>
      <span />
    </button>
  );
}
