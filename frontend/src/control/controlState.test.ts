import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../lib/api';
import type { AppConfig, Screensaver, StatusAnswer } from '../lib/types';
import { createControlCenter, type ControlApi } from './controlState';
import { placeholderConfig, placeholderDaemon } from './settings';

const savers = ['glmatrix', 'flurry', 'boing'].map(
  (id) =>
    ({ id, name: id, category: 'C', source: 'native', engine: 'native', description: '', params: null, installed: true }) as Screensaver,
);

function storedConfig(extra: Partial<AppConfig> = {}): AppConfig {
  return {
    ...placeholderConfig(),
    selectedSaver: 'flurry',
    enabledSavers: ['glmatrix', 'flurry'],
    saverParams: { flurry: { streams: 5, speed: 1 } },
    ...extra,
  };
}

const status: StatusAnswer = {
  daemon: { ...placeholderDaemon(), idleSeconds: 7 },
  username: 'alice',
  baseUrl: 'http://127.0.0.1:8642',
  otherWallpapers: ['swaybg'],
};

// A fake server: it stores what it is sent and answers like the real one,
// with hooks to refuse or to hold an answer back. Bodies are copied the way
// they travel, as JSON (the page's state is a reactive proxy).
const structuredClone = <T>(value: T): T => JSON.parse(JSON.stringify(value));

function fakeApi(config = storedConfig()) {
  const calls: string[] = [];
  let stored = structuredClone(config);
  const api = {
    getSavers: vi.fn(async () => savers),
    getConfig: vi.fn(async () => structuredClone(stored)),
    getMonitors: vi.fn(async () => []),
    getStatus: vi.fn(async () => status),
    getBlips: vi.fn(async () => [{ label: 'host', subLabel: 'LAN Peer', distance: 0.5, angle: 1, load: 0.2, category: 'net' }]),
    getFeed: vi.fn(async () => ['header']),
    putConfig: vi.fn(async (next: AppConfig) => {
      calls.push(`PUT config ${next.selectedSaver}`);
      stored = structuredClone(next);
      return structuredClone(stored);
    }),
    putSaverParams: vi.fn(async (id: string, values: Record<string, unknown>) => {
      calls.push(`PUT params ${id} ${JSON.stringify(values)}`);
      stored = { ...stored, saverParams: { ...stored.saverParams, [id]: values as never } };
      return structuredClone(stored);
    }),
    resetSaverParams: vi.fn(async (id: string) => {
      calls.push(`reset ${id}`);
      stored = { ...stored, saverParams: { ...stored.saverParams, [id]: { streams: 5 } } };
      return { saverId: id, params: { streams: 5 }, config: structuredClone(stored) };
    }),
    postAction: vi.fn(async (action: string, body: unknown) => {
      calls.push(`POST ${action} ${JSON.stringify(body)}`);
      if (action === 'toggle-wallpaper') return structuredClone(stored) as never;
      throw new ApiError('not implemented', 501, { error: 'not implemented' });
    }),
  } satisfies ControlApi;
  return { api, calls, stored: () => stored };
}

async function loaded(api: ControlApi) {
  const center = createControlCenter(api);
  const stop = center.start();
  await vi.waitFor(() => expect(api.getBlips).toHaveBeenCalled());
  stop();
  await center.writesIdle();
  return center;
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('start-up', () => {
  it('loads the catalogue, configuration and status, then the first telemetry batch', async () => {
    const { api } = fakeApi();
    const center = await loaded(api);
    await vi.waitFor(() => expect(center.state.telemetry.feed).toEqual(['header']));
    expect(center.state.savers).toHaveLength(3);
    expect(center.state.config.selectedSaver).toBe('flurry');
    expect(center.selectedSaver().id).toBe('flurry');
    expect(center.state.username).toBe('alice');
    expect(center.state.otherWallpapers).toEqual(['swaybg']);
    expect(center.state.daemon.idleSeconds).toBe(7);
    expect(center.state.notice).toBeNull();
  });

  it('keeps the other answers when one request is refused', async () => {
    const { api } = fakeApi();
    api.getMonitors.mockRejectedValueOnce(new ApiError('boom', 500, null));
    const center = await loaded(api);
    expect(center.state.savers).toHaveLength(3);
    expect(center.state.config.selectedSaver).toBe('flurry');
  });

  it('uses none of the answers, warns and says so when the server is out of reach', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { api } = fakeApi();
    api.getStatus.mockRejectedValueOnce(new ApiError('request failed: Failed to fetch', 0, null));
    const center = await loaded(api);
    expect(center.state.savers).toEqual([]);
    expect(center.state.config).toEqual(placeholderConfig());
    expect(warn.mock.calls[0][0]).toBe('API fetch warning:');
    expect(center.state.notice?.text).toBe('Loading from the lumenveil server failed: request failed: Failed to fetch');
  });

  it('never sends the placeholder over the stored settings', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { api, calls } = fakeApi();
    api.getConfig.mockRejectedValueOnce(new ApiError('request failed: Failed to fetch', 0, null));
    const center = createControlCenter(api);
    const stop = center.start();
    center.selectSaver('boing');
    center.updateParams('boing', { speed: 2 });
    center.toggleWallpaper();
    await vi.waitFor(() => expect(api.getBlips).toHaveBeenCalled());
    stop();
    await center.writesIdle();
    expect(calls).toEqual([]);
    expect(center.state.notice?.text).toBe('Live wallpaper failed: the stored settings could not be read');
  });
});

describe('writes', () => {
  it('saves the whole configuration and takes the stored answer', async () => {
    const { api, stored } = fakeApi();
    const center = await loaded(api);
    center.selectSaver('boing');
    expect(center.selectedSaver().id).toBe('boing');
    await center.writesIdle();
    expect(api.putConfig).toHaveBeenCalledTimes(1);
    expect(stored().selectedSaver).toBe('boing');
    expect(stored().enabledSavers).toEqual(['glmatrix', 'flurry']);
  });

  it('sends one write at a time, and an older answer never replaces a newer change', async () => {
    const { api, calls } = fakeApi();
    const center = await loaded(api);
    let release!: () => void;
    api.putConfig.mockImplementationOnce(async (next: AppConfig) => {
      calls.push(`PUT config ${next.selectedSaver}`);
      await new Promise<void>((resolve) => (release = resolve));
      return { ...next };
    });
    center.selectSaver('boing');
    center.selectSaver('glmatrix');
    center.selectSaver('flurry');
    await vi.waitFor(() => expect(release).toBeDefined());
    release();
    await center.writesIdle();
    // the second and third changes went out as one write carrying the newest copy
    expect(calls).toEqual(['PUT config boing', 'PUT config flurry']);
    expect(center.state.config.selectedSaver).toBe('flurry');
  });

  it('keeps the user change and shows the refusal when a save is refused', async () => {
    const { api } = fakeApi();
    const center = await loaded(api);
    api.putConfig.mockRejectedValueOnce(new ApiError('cannot write config file: read-only', 500, null));
    center.saveConfig({ ...center.state.config, idleTimeoutMinutes: 42 });
    await center.writesIdle();
    expect(center.state.config.idleTimeoutMinutes).toBe(42);
    expect(center.state.notice?.text).toBe('Saving settings failed: cannot write config file: read-only');
  });

  it('leaves the pool alone when its last saver is unticked', async () => {
    const { api } = fakeApi(storedConfig({ enabledSavers: ['flurry'] }));
    const center = await loaded(api);
    expect(center.togglePoolEntry('flurry')).toBe(false);
    expect(center.togglePoolEntry('boing')).toBe(true);
    await center.writesIdle();
    expect(api.putConfig).toHaveBeenCalledTimes(1);
    expect(center.state.config.enabledSavers).toEqual(['flurry', 'boing']);
  });

  it('sends edited parameters as the whole object and applies a reset in order', async () => {
    const { api, calls, stored } = fakeApi();
    const center = await loaded(api);
    center.updateParams('flurry', { streams: 5, speed: 2 });
    center.resetParams('flurry');
    center.updateParams('flurry', { streams: 9 });
    expect(center.state.config.saverParams?.flurry).toEqual({ streams: 9 });
    await center.writesIdle();
    expect(calls).toEqual([
      'PUT params flurry {"streams":5,"speed":2}',
      'reset flurry',
      'PUT params flurry {"streams":9}',
    ]);
    expect(stored().saverParams?.flurry).toEqual({ streams: 9 });
    expect(center.state.config.saverParams?.flurry).toEqual({ streams: 9 });
  });

  it('keeps the reset in the page copy when a later write is waiting', async () => {
    const { api, stored } = fakeApi();
    const center = await loaded(api);
    center.resetParams('flurry');
    center.selectSaver('boing');
    await center.writesIdle();
    expect(stored().saverParams?.flurry).toEqual({ streams: 5 });
    expect(stored().selectedSaver).toBe('boing');
  });
});

describe('actions', () => {
  it('shows a refused launch instead of pretending it worked', async () => {
    const { api, calls } = fakeApi();
    const center = await loaded(api);
    await center.launch(false);
    expect(center.state.notice?.text).toBe('Activate on Wayland failed: not implemented');
    await center.launch(true);
    expect(center.state.notice?.text).toBe('Lock Screen failed: not implemented');
    expect(calls).toEqual([
      'POST launch-saver {"saverId":"flurry","locked":false}',
      'POST launch-saver {"saverId":"flurry","locked":true}',
    ]);
  });

  it('starts the wallpaper with the selected saver and takes the stored answer', async () => {
    const { api, calls } = fakeApi();
    api.postAction.mockImplementationOnce(async (action: string, body: unknown) => {
      calls.push(`POST ${action} ${JSON.stringify(body)}`);
      return storedConfig({ wallpaperEnabled: true, wallpaperSaver: 'flurry' }) as never;
    });
    const center = await loaded(api);
    center.toggleWallpaper();
    await center.writesIdle();
    expect(calls).toEqual(['POST toggle-wallpaper {"enabled":true,"saverId":"flurry"}']);
    expect(center.state.config.wallpaperEnabled).toBe(true);
  });

  it('restarts a running wallpaper with a newly chosen saver, after saving the choice', async () => {
    const { api, calls } = fakeApi(storedConfig({ wallpaperEnabled: true }));
    const center = await loaded(api);
    center.chooseWallpaperSaver('random');
    await center.writesIdle();
    expect(calls).toEqual(['PUT config flurry', 'POST toggle-wallpaper {"enabled":true,"saverId":"random"}']);
  });

  it('only saves the choice while the wallpaper is off', async () => {
    const { api, calls } = fakeApi();
    const center = await loaded(api);
    center.chooseWallpaperSaver('boing');
    await center.writesIdle();
    expect(calls).toEqual(['PUT config flurry']);
    expect(center.state.config.wallpaperSaver).toBe('boing');
  });

  it('shows a refused wallpaper switch and re-reads what was stored', async () => {
    const { api } = fakeApi();
    api.postAction.mockRejectedValueOnce(new ApiError('not implemented', 501, { error: 'not implemented' }));
    const center = await loaded(api);
    const reads = api.getConfig.mock.calls.length;
    center.toggleWallpaper();
    await center.writesIdle();
    expect(center.state.notice?.text).toBe('Live wallpaper failed: not implemented');
    expect(center.state.config.wallpaperEnabled).toBe(false);
    expect(api.getConfig.mock.calls.length).toBe(reads + 1);
  });
});
