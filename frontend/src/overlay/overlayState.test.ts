import { afterEach, describe, expect, it, vi } from 'vitest';
import { setApiBase } from '../lib/api';
import type { Screensaver } from '../lib/types';
import { readPageQuery } from './pageQuery';
import {
  loadStartup,
  placeholderConfig,
  pollOnce,
  saverParamsFor,
  shownSaverId,
  surfaceDpmsMinutes,
  surfaceFpsCap,
  type OverlayData,
} from './overlayState';

const saver = (id: string) => ({ id, name: id }) as Screensaver;

describe('overlay page address and choices', () => {
  it('reads its keys', () => {
    expect(readPageQuery('?api=http%3A%2F%2F127.0.0.1%3A8642&dpms=0&locked=1&mode=fullscreen&monitor=DP-1&saver=bsod')).toEqual({
      fullscreen: true,
      saver: 'bsod',
      monitor: 'DP-1',
      api: 'http://127.0.0.1:8642',
      wallpaper: false,
      locked: true,
      dpms: 0,
    });
    expect(readPageQuery('?mode=other&wallpaper=true&dpms=soon')).toMatchObject({
      fullscreen: false,
      wallpaper: false,
      monitor: null,
      api: null,
      dpms: 30,
    });
  });

  it.each([
    ['phosphor', 'starwars', ['glmatrix', 'starwars'], 'phosphor'],
    ['', 'starwars', ['glmatrix', 'starwars'], 'starwars'],
    ['', 'gone', ['bsod', 'starwars'], 'bsod'],
    ['', 'gone', [], 'glmatrix'],
  ])('saver key %j with selected %j among %j shows %j', (key, selected, ids, shown) => {
    const query = readPageQuery(`?mode=fullscreen&saver=${key}`);
    expect(shownSaverId(query, { selectedSaver: selected }, ids.map(saver))).toBe(shown);
  });

  it('caps a wallpaper at its configured rate, 30 when unset, and a saver at 60', () => {
    expect(surfaceFpsCap(true, { wallpaperFpsCap: 0 })).toBe(30);
    expect(surfaceFpsCap(true, {})).toBe(30);
    expect(surfaceFpsCap(true, { wallpaperFpsCap: 45 })).toBe(45);
    expect(surfaceFpsCap(false, { wallpaperFpsCap: 45 })).toBe(60);
  });

  it('blanks after the configured minutes, else after the address value', () => {
    const query = readPageQuery('?dpms=12');
    expect(surfaceDpmsMinutes({ dpmsOffMinutes: 0 }, query)).toBe(0);
    expect(surfaceDpmsMinutes({}, query)).toBe(12);
    expect(surfaceDpmsMinutes(placeholderConfig(query), query)).toBe(12);
  });

  it('hands the saver its own stored parameters only', () => {
    const config = { saverParams: { bsod: { os: 'mac' }, phosphor: null } };
    expect(saverParamsFor(config, 'bsod')).toEqual({ os: 'mac' });
    expect(saverParamsFor(config, 'phosphor')).toEqual({});
    expect(saverParamsFor(config, 'constructor')).toEqual({});
    expect(saverParamsFor({}, 'bsod')).toEqual({});
  });
});

describe('overlay page loading', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    setApiBase('');
  });

  function emptyData(): OverlayData {
    return {
      savers: [],
      config: placeholderConfig(readPageQuery('')),
      monitors: [],
      daemon: null,
      otherWallpapers: [],
      username: 'user',
      telemetry: { blips: [], feed: [] },
    };
  }

  function serve(routes: Record<string, () => Response | Promise<Response>>) {
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        const route = routes[new URL(url, 'http://page').pathname];
        if (!route) throw new TypeError('Failed to fetch');
        return route();
      }),
    );
  }

  const json = (value: unknown, status = 200) => () => new Response(JSON.stringify(value), { status });
  const status = { daemon: { running: true }, username: 'ann', baseUrl: 'http://x', otherWallpapers: ['swaybg'] };

  it('skips an answer with an error status alone', async () => {
    serve({
      '/api/savers': json([saver('bsod')]),
      '/api/config': json({ error: 'broken' }, 500),
      '/api/monitors': json([]),
      '/api/status': json(status),
    });
    const data = emptyData();
    await loadStartup(data);
    expect(data.savers.map((s) => s.id)).toEqual(['bsod']);
    expect(data.config.selectedSaver).toBe('glmatrix');
    expect(data.username).toBe('ann');
    expect(data.otherWallpapers).toEqual(['swaybg']);
  });

  it('uses nothing of the start-up batch when one request fails to complete', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    serve({ '/api/savers': json([saver('bsod')]), '/api/config': json({ selectedSaver: 'bsod' }), '/api/status': json(status) });
    const data = emptyData();
    await loadStartup(data);
    expect(data.savers).toEqual([]);
    expect(data.username).toBe('user');
    expect(warn).toHaveBeenCalledWith('API fetch warning:', expect.anything());
  });

  it('polls telemetry, status and then the configuration', async () => {
    serve({
      '/api/telemetry/blips': json(null),
      '/api/telemetry/feed': json(['header', 'cpu 3%']),
      '/api/status': json(status),
      '/api/config': json({ selectedSaver: 'phosphor' }),
    });
    const data = emptyData();
    await pollOnce(data, true);
    expect(data.telemetry).toEqual({ blips: [], feed: ['header', 'cpu 3%'] });
    expect(data.config).toEqual({ selectedSaver: 'phosphor' });
    expect(data.username).toBe('user');
  });

  it('drops the whole poll when a request fails to complete', async () => {
    serve({ '/api/telemetry/feed': json(['x']), '/api/status': json(status), '/api/config': json({ selectedSaver: 'bsod' }) });
    const data = emptyData();
    await pollOnce(data, true);
    expect(data.telemetry.feed).toEqual([]);
    expect(data.config.selectedSaver).toBe('glmatrix');
  });
});
