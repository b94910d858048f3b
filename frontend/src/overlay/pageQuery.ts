// The query keys of the page's own address, read once at load.

export interface PageQuery {
  fullscreen: boolean;
  saver: string;
  monitor: string | null;
  api: string | null;
  wallpaper: boolean;
  locked: boolean;
  dpms: number;
}

export const DEFAULT_DPMS_MINUTES = 30;

export function readPageQuery(search: string): PageQuery {
  const query = new URLSearchParams(search);
  const dpmsText = query.get('dpms');
  const dpms = dpmsText !== null && /^\s*-?\d+\s*$/.test(dpmsText) ? parseInt(dpmsText, 10) : DEFAULT_DPMS_MINUTES;
  return {
    fullscreen: query.get('mode') === 'fullscreen',
    saver: query.get('saver') ?? '',
    monitor: query.get('monitor'),
    api: query.get('api'),
    wallpaper: query.get('wallpaper') === '1',
    locked: query.get('locked') === '1',
    dpms,
  };
}
