import type { JSX } from 'preact';

// Small glyphs of the settings and security cards, drawn in the current text
// colour; white parts stand out on the filled shapes.
const stroked = (width: number) => ({
  fill: 'none', stroke: 'currentColor', 'stroke-width': width, 'stroke-linecap': 'round', 'stroke-linejoin': 'round',
} as const);

/** A diagonal cross on a 12-unit box: the close glyph of dialogs and windows. */
export function crossGlyph(strokeWidth: number) {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" fill="none" stroke="currentColor" stroke-width={strokeWidth}
      aria-hidden="true">
      <path d="M2.5 2.5l7 7M9.5 2.5l-7 7" />
    </svg>
  );
}

const shieldOutline = 'M12 2.5l8 3v6c0 5-3.4 8.6-8 10-4.6-1.4-8-5-8-10v-6z';

// Each read gives a fresh element, so one glyph can stand in several places.
export const Icons = {
  get user(): JSX.Element {
    return (
      <svg width="18" height="18" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
        <circle cx="12" cy="8.5" r="4" />
        <path d="M3.5 24c0-5 3.8-8.5 8.5-8.5s8.5 3.5 8.5 8.5z" />
      </svg>
    );
  },
  get logout(): JSX.Element {
    return (
      <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden="true" {...stroked(1.8)}>
        <path d="M14 4h4.5A1.5 1.5 0 0 1 20 5.5v13a1.5 1.5 0 0 1-1.5 1.5H14" />
        <path d="M15 12H4M8 8l-4 4 4 4" />
      </svg>
    );
  },
  get close(): JSX.Element {
    return crossGlyph(1.6);
  },
  get lock(): JSX.Element {
    return (
      <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true">
        <path d="M7.5 10.5V8a4.5 4.5 0 0 1 9 0v2.5" fill="none" stroke="currentColor" stroke-width="2" />
        <rect x="4.5" y="10" width="15" height="11" rx="3" fill="currentColor" />
        <circle cx="12" cy="15.5" r="1.6" fill="#fff" />
      </svg>
    );
  },
  get pc(): JSX.Element {
    return (
      <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true" {...stroked(1.9)}>
        <rect x="3" y="4" width="18" height="12" rx="2.5" />
        <path d="M12 16v4M8 20h8" />
      </svg>
    );
  },
  get sessions(): JSX.Element {
    return (
      <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true" {...stroked(1.9)}>
        <rect x="2.5" y="5" width="12" height="9" rx="1.8" />
        <path d="M2.5 18h12" />
        <rect x="16.5" y="7" width="5" height="12" rx="1.4" />
      </svg>
    );
  },
  get shield(): JSX.Element {
    return (
      <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true">
        <path d={shieldOutline} fill="currentColor" />
        <path d="M8.5 12l2.5 2.5 4.5-5" fill="none" stroke="#fff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" />
      </svg>
    );
  },
  get key(): JSX.Element {
    return (
      <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true">
        <path d={shieldOutline} fill="currentColor" />
        <circle cx="12" cy="10" r="2" fill="#fff" />
        <path d="M12 12v4" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round" />
      </svg>
    );
  },
  get mail(): JSX.Element {
    return (
      <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true" {...stroked(1.9)}>
        <rect x="3" y="5" width="18" height="14" rx="2.5" />
        <path d="M3.5 6.5l8.5 6.5 8.5-6.5" />
      </svg>
    );
  },
  get plane(): JSX.Element {
    return (
      <svg width="24" height="24" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
        <path d="M21.5 2.5L2.8 10.2c-.9.4-.8 1.6.1 1.9l5.1 1.6 1.8 5.7c.3.9 1.4 1.1 2 .4l2.7-3 4.9 3.6c.7.5 1.6.1 1.8-.7L22.9 3.8c.2-.9-.6-1.6-1.4-1.3zM9.6 13.3l8.6-6.6-6.9 7.6-.4 3.3z" />
      </svg>
    );
  },
  get check(): JSX.Element {
    return (
      <svg width="12" height="12" viewBox="0 0 16 16" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round"
        stroke-linejoin="round" aria-hidden="true">
        <path d="M3.5 8.5l3 3 6-7" />
      </svg>
    );
  },
};
