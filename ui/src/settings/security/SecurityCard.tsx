// The frame of one security card: an icon well (with a green tick once the
// protection is set up), a title and a sentence, and the card's controls under them.
import type { ComponentChildren, JSX } from 'preact';
import { Icons } from '../../components/Icons';

export function SecurityCard({ icon, title, text, done = false, soon = false, children }: {
  icon: JSX.Element;
  title: string;
  text: string;
  done?: boolean;
  soon?: boolean;
  children?: ComponentChildren;
}) {
  return (
    <div class={soon ? 'sec-card soon' : 'sec-card'}>
      <div class="sec-card-main">
        <div class="sec-icon">
          {icon}
          {done && <span class="sec-check">{Icons.check}</span>}
        </div>
        <div class="sec-text">
          <h3>{title}{soon && <span class="badge">Скоро</span>}</h3>
          <p>{text}</p>
        </div>
      </div>
      {!soon && children}
    </div>
  );
}

/** The "soon" card of the VK sign-in, always the tab's last. */
export const vkCard = <SecurityCard icon={<b class="vk">VK</b>} title="VK" text="Вход и уведомления через аккаунт VK" soon />;
