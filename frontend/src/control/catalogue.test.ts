import { describe, expect, it } from 'vitest';
import type { Screensaver } from '../lib/types';
import {
  categoryChips,
  filterSavers,
  inPool,
  PLACEHOLDER_SAVER,
  selectedSaverOf,
  togglePool,
} from './catalogue';

function saver(id: string, category: string, extra: Partial<Screensaver> = {}): Screensaver {
  return {
    id,
    name: id.toUpperCase(),
    category,
    source: 'native',
    engine: 'native',
    description: '',
    params: null,
    installed: true,
    ...extra,
  };
}

const savers = [
  saver('glmatrix', 'Matrix & Cyber', { name: 'GLMatrix', tags: ['Cyberpunk'] }),
  saver('boing', 'Retro & Whimsical', { description: 'A bouncing ball, no MATRIX here' }),
  saver('bsod', 'Retro & Whimsical', { tags: ['Humor'] }),
  saver('chess', 'Retro & Whimsical', { tags: ['Matrix-free', 'Chess'] }),
  saver('xss_matrixish', '', { name: 'Hack', engine: 'xscreensaver', source: '' }),
  saver('flurry', '3D OpenGL Classics'),
];

describe('catalogue filter', () => {
  it.each([
    { search: '', category: 'All', ids: ['glmatrix', 'boing', 'bsod', 'chess', 'xss_matrixish', 'flurry'] },
    // name, description and tags all count; the id alone does not
    { search: '  Matrix ', category: 'All', ids: ['glmatrix', 'boing', 'chess'] },
    { search: 'matrix', category: 'Retro & Whimsical', ids: ['boing', 'chess'] },
    { search: '', category: 'Retro & Whimsical', ids: ['boing', 'bsod', 'chess'] },
    { search: 'humor', category: 'All', ids: ['bsod'] },
    { search: 'humor', category: 'Matrix & Cyber', ids: [] },
    { search: 'nothing like this', category: 'All', ids: [] },
  ])('"$search" in $category', ({ search, category, ids }) => {
    expect(filterSavers(savers, search, category).map((s) => s.id)).toEqual(ids);
  });

  it('tolerates records without tags, name or description', () => {
    const bare = { id: 'bare', category: 'X' } as unknown as Screensaver;
    expect(filterSavers([bare], 'x', 'All')).toEqual([]);
    expect(filterSavers([bare], '', 'X')).toEqual([bare]);
  });

  it('offers "All" and every non-empty category once, in order of first appearance', () => {
    expect(categoryChips(savers)).toEqual(['All', 'Matrix & Cyber', 'Retro & Whimsical', '3D OpenGL Classics']);
    expect(categoryChips([])).toEqual(['All']);
  });
});

describe('selected saver', () => {
  it.each([
    { selected: 'bsod', list: savers, id: 'bsod' },
    { selected: 'gone', list: savers, id: 'glmatrix' },
    { selected: '', list: savers.slice(1), id: 'boing' },
    { selected: 'bsod', list: [], id: PLACEHOLDER_SAVER.id },
  ])('$selected among $list.length savers is $id', ({ selected, list, id }) => {
    expect(selectedSaverOf(list, selected).id).toBe(id);
  });

  it('placeholder is GLMatrix without parameters', () => {
    expect(PLACEHOLDER_SAVER).toMatchObject({ id: 'glmatrix', name: 'GLMatrix', params: null });
  });
});

describe('rotation pool', () => {
  it.each([
    { pool: ['a', 'b'], id: 'c', next: ['a', 'b', 'c'] },
    { pool: ['a', 'b', 'c'], id: 'b', next: ['a', 'c'] },
    { pool: [], id: 'a', next: ['a'] },
    { pool: null, id: 'a', next: ['a'] },
    // never emptied: an empty pool would mean "every saver"
    { pool: ['a'], id: 'a', next: null },
  ])('$id on $pool', ({ pool, id, next }) => {
    const before = pool === null ? null : [...pool];
    expect(togglePool(pool, id)).toEqual(next);
    expect(pool).toEqual(before);
  });

  it('membership of a missing pool is false', () => {
    expect(inPool(null, 'a')).toBe(false);
    expect(inPool(['a'], 'a')).toBe(true);
  });
});
