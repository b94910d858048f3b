// Pure rules of the catalogue sidebar: which savers a search shows, which
// category chips exist, which saver is selected and how the rotation pool
// changes when a checkbox is clicked.
import type { Screensaver } from '../lib/types';

export const ALL_CATEGORIES = 'All';

// Shown while the catalogue has not arrived (or came back empty), so the
// preview and the parameter panel always have a saver to work with.
export const PLACEHOLDER_SAVER: Screensaver = {
  id: 'glmatrix',
  name: 'GLMatrix',
  category: '',
  source: 'native',
  engine: 'native',
  description: '',
  params: null,
  installed: true,
};

export function categoryChips(savers: readonly Screensaver[]): string[] {
  const chips = [ALL_CATEGORIES];
  for (const saver of savers) {
    if (saver.category && !chips.includes(saver.category)) chips.push(saver.category);
  }
  return chips;
}

export function matchesSearch(saver: Screensaver, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === '') return true;
  const fields = [saver.name ?? '', saver.description ?? '', ...(saver.tags ?? [])];
  return fields.some((text) => text.toLowerCase().includes(q));
}

export function filterSavers(
  savers: readonly Screensaver[],
  search: string,
  category: string,
): Screensaver[] {
  return savers.filter(
    (saver) =>
      (category === ALL_CATEGORIES || saver.category === category) && matchesSearch(saver, search),
  );
}

export function selectedSaverOf(savers: readonly Screensaver[], selectedId: string): Screensaver {
  return savers.find((saver) => saver.id === selectedId) ?? savers[0] ?? PLACEHOLDER_SAVER;
}

export function inPool(pool: readonly string[] | null | undefined, id: string): boolean {
  return (pool ?? []).includes(id);
}

// Adds an absent id at the end and removes a present one, but never empties
// the pool: an empty pool would silently mean "every saver" to the daemon.
// Returns null when the pool stays as it is.
export function togglePool(pool: readonly string[] | null | undefined, id: string): string[] | null {
  const current = pool ?? [];
  if (!current.includes(id)) return [...current, id];
  if (current.length <= 1) return null;
  return current.filter((entry) => entry !== id);
}
