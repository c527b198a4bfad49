// The desktop shell's page bridge, as the shell places it in the window object.
// Everything on the page reaches it through bridge.ts.

export interface EventRecord<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface ShellBridge {
  /** The label of the window that shows the page. */
  readonly label: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (record: EventRecord) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  minimize(): Promise<void>;
  close(): Promise<void>;
}

declare global {
  interface Window {
    __ZELVIK__?: ShellBridge;
  }
}

/** The attribute by which the shell recognises a drag region of the frameless window. */
export const dragRegionAttribute = 'data-zelvik-drag-region';

/** Spread onto an element to make a press on it (not on its children) move the window. */
export const dragRegion: Record<string, string> = { [dragRegionAttribute]: 'true' };

export function shellBridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__ZELVIK__;
}
