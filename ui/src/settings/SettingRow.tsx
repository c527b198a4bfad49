// The row every settings tab is built of: a title and a line of text, an
// optional control at the right end, and an optional block under the line.
import type { ComponentChildren } from 'preact';

export function SettingRow({ title, text, action, below }: {
  title: string;
  text: string;
  action?: ComponentChildren;
  below?: ComponentChildren;
}) {
  return (
    <div class="set-row">
      <div class="set-row-main">
        <div class="set-row-text">
          <h3>{title}</h3>
          <p>{text}</p>
        </div>
        {action !== undefined && action !== null && <div class="set-row-action">{action}</div>}
      </div>
      {below}
    </div>
  );
}
