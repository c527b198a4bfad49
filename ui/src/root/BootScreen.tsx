import { Logo } from '../components/Logo';
import { dragRegion } from '../shell';

// Shown while the start sequence decides; the whole screen moves the window.
export function BootScreen() {
  return (
    <div class="screen boot" {...dragRegion}>
      <Logo size={120} />
      <div class="bar indeterminate slim"><div /></div>
      <p class="muted small">Проверяем обновления…</p>
    </div>
  );
}
