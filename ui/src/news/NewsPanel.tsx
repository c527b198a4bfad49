import { useEffect, useState } from 'preact/hooks';
import { announcements, inShell, openLink } from '../bridge';
import type { Announcement } from '../records';
import { plainText } from '../text';
import { useMounted } from '../useMounted';
import { isLong, levelLabel, shownDate } from './newsItems';

/** How often the open panel asks the site again. */
export const newsRefreshMs = 600000;

// The site's announcements beside the hero, in the order the launcher gives
// them, refreshed every 10 minutes. Long texts fold to three lines.
export function NewsPanel() {
  // Absent while the first answer is awaited.
  const [list, setList] = useState<Announcement[] | null>(null);
  const [expanded, setExpanded] = useState<Record<string, true>>({});
  const shown = useMounted();

  useEffect(() => {
    if (!inShell()) {
      setList([]);
      return;
    }
    const load = (refresh: boolean) =>
      announcements(refresh).then(
        (answer) => {
          if (shown.current) setList(Array.isArray(answer) ? (answer as unknown as Announcement[]) : []);
        },
        () => {
          if (shown.current) setList((current) => current ?? []);
        },
      );
    void load(false);
    const timer = setInterval(() => void load(true), newsRefreshMs);
    return () => clearInterval(timer);
  }, []);

  const flip = (key: string) =>
    setExpanded((current) => {
      const next = { ...current };
      if (next[key]) delete next[key];
      else next[key] = true;
      return next;
    });

  return (
    <section class="news panel" aria-label="Новости">
      <h2 class="panel-title">Новости</h2>
      <div class="news-list">
        {list === null && (
          <>
            <div class="skeleton" />
            <div class="skeleton short" />
          </>
        )}
        {list?.length === 0 && <p class="muted empty">Пока новостей нет — загляните позже.</p>}
        {list?.map((item) => {
          const key = plainText(item.id);
          const body = plainText(item.body);
          const long = isLong(body);
          const open = expanded[key] === true;
          const label = levelLabel(item.level);
          const link = item.link && typeof item.link.url === 'string' ? item.link : null;
          return (
            <article class={`news-item lvl-${plainText(item.level)}`} key={key}>
              <div class="news-meta">
                {label && <span class="badge">{label}</span>}
                {item.pinned === true && <span class="badge pinned">Закреплено</span>}
                <span class="news-date">{shownDate(item)}</span>
              </div>
              <h3>{plainText(item.title)}</h3>
              {body && <p class={long && !open ? 'news-body clamp' : 'news-body'}>{body}</p>}
              {(long || link) && (
                <div class="news-actions">
                  {long && (
                    <button type="button" class="link" onClick={() => flip(key)}>{open ? 'Свернуть' : 'Подробнее'}</button>
                  )}
                  {link && (
                    <button type="button" class="link" onClick={() => void openLink(link.url).catch(() => {})}>
                      {plainText(link.text) || 'Открыть'} ↗
                    </button>
                  )}
                </div>
              )}
            </article>
          );
        })}
      </div>
    </section>
  );
}
