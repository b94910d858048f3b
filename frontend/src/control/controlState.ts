// The Control Center's data: the catalogue, the configuration, the monitors,
// the daemon's status and the telemetry, with every request that loads or
// changes them. The view only reads this state and calls its operations.
//
// Writes go through one queue (see WriteQueue). An answer that carries the
// stored configuration replaces the page's copy only when no later write is
// waiting: that write already carries the newer copy, and its own answer
// follows. Failures are kept as a notice for the view to show; the page's copy
// then stays as the user left it.
//
// Until the stored configuration has been read, the page holds a placeholder.
// Writes wait for the start-up load, and whole-object writes are refused while
// the placeholder is all the page has: sending it would overwrite the user's
// stored settings with defaults.
import { reactive } from 'vue';
import * as defaultApi from '../lib/api';
import type { AppConfig, DaemonStatus, MonitorOutput, ParamValues, Screensaver, SystemBlip } from '../lib/types';
import { selectedSaverOf, togglePool } from './catalogue';
import { placeholderConfig, placeholderDaemon, wallpaperToggleBody } from './settings';
import { WriteQueue } from './writeQueue';

export const POLL_INTERVAL_MS = 3000;

export type ControlApi = Pick<
  typeof defaultApi,
  | 'getSavers'
  | 'getConfig'
  | 'getMonitors'
  | 'getStatus'
  | 'getBlips'
  | 'getFeed'
  | 'putConfig'
  | 'putSaverParams'
  | 'resetSaverParams'
  | 'postAction'
>;

export interface Notice {
  id: number;
  text: string;
}

export interface ControlState {
  savers: Screensaver[];
  config: AppConfig;
  monitors: MonitorOutput[];
  daemon: DaemonStatus;
  otherWallpapers: string[];
  username: string;
  telemetry: { blips: SystemBlip[]; feed: string[] };
  notice: Notice | null;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Only a request that never got an answer means the server is out of reach;
// an error status is a refusal of that one request.
function unreachable(error: unknown): boolean {
  return error instanceof defaultApi.ApiError ? error.status === 0 : true;
}

export function createControlCenter(api: ControlApi = defaultApi) {
  const state = reactive<ControlState>({
    savers: [],
    config: placeholderConfig(),
    monitors: [],
    daemon: placeholderDaemon(),
    otherWallpapers: [],
    username: 'user',
    telemetry: { blips: [], feed: [] },
    notice: null,
  });
  const writes = new WriteQueue();
  let noticeCount = 0;
  let configLoaded = false;
  // Per saver, how many parameter edits the page has made: a reset's answer
  // must not overwrite an edit made after the reset was asked for.
  const paramEdits = new Map<string, number>();
  const notLoaded = new Error('the stored settings could not be read');

  function fail(what: string, error: unknown): void {
    noticeCount += 1;
    state.notice = { id: noticeCount, text: `${what} failed: ${messageOf(error)}` };
  }

  function dismissNotice(): void {
    state.notice = null;
  }

  function selectedSaver(): Screensaver {
    return selectedSaverOf(state.savers, state.config.selectedSaver);
  }

  function applyStored(stored: AppConfig | null | undefined): void {
    if (stored && typeof stored === 'object' && !writes.hasQueued()) state.config = stored;
  }

  async function loadStart(): Promise<void> {
    const results = await Promise.allSettled([api.getSavers(), api.getConfig(), api.getMonitors(), api.getStatus()]);
    const lost = results.find((r): r is PromiseRejectedResult => r.status === 'rejected' && unreachable(r.reason));
    if (lost) {
      console.warn('API fetch warning:', lost.reason);
      fail('Loading from the lumenveil server', lost.reason);
      return;
    }
    const [savers, config, monitors, status] = results;
    if (savers.status === 'fulfilled') state.savers = savers.value;
    if (config.status === 'fulfilled' && config.value) {
      state.config = config.value;
      configLoaded = true;
    }
    if (monitors.status === 'fulfilled') state.monitors = monitors.value;
    if (status.status === 'fulfilled' && status.value) {
      state.daemon = status.value.daemon ?? state.daemon;
      state.otherWallpapers = status.value.otherWallpapers ?? [];
      state.username = status.value.username || state.username;
    }
  }

  async function poll(): Promise<void> {
    const [blips, feed, status] = await Promise.allSettled([api.getBlips(), api.getFeed(), api.getStatus()]);
    if (blips.status === 'fulfilled') state.telemetry.blips = blips.value;
    if (feed.status === 'fulfilled') state.telemetry.feed = feed.value;
    if (status.status === 'fulfilled' && status.value) {
      state.daemon = status.value.daemon ?? state.daemon;
      state.otherWallpapers = status.value.otherWallpapers ?? [];
    }
  }

  // Loads everything, then polls until the returned stop function is called.
  function start(): () => void {
    let stopped = false;
    let timer: ReturnType<typeof setInterval> | undefined;
    let polling = false;
    const tick = async () => {
      if (polling || stopped) return;
      polling = true;
      try {
        await poll();
      } finally {
        polling = false;
      }
    };
    void (async () => {
      await new Promise<void>((resolve) =>
        writes.enqueue('load', async () => {
          await loadStart();
          resolve();
        }),
      );
      if (stopped) return;
      await tick();
      if (!stopped) timer = setInterval(tick, POLL_INTERVAL_MS);
    })();
    return () => {
      stopped = true;
      if (timer !== undefined) clearInterval(timer);
    };
  }

  function saveConfig(next: AppConfig): void {
    state.config = next;
    writes.enqueue('config', async () => {
      if (!configLoaded) return fail('Saving settings', notLoaded);
      try {
        applyStored(await api.putConfig(state.config));
      } catch (error) {
        fail('Saving settings', error);
      }
    });
  }

  function selectSaver(id: string): void {
    if (id === state.config.selectedSaver) return;
    saveConfig({ ...state.config, selectedSaver: id });
  }

  // Returns whether the pool changed (the last saver in it stays).
  function togglePoolEntry(id: string): boolean {
    const pool = togglePool(state.config.enabledSavers, id);
    if (pool === null) return false;
    saveConfig({ ...state.config, enabledSavers: pool });
    return true;
  }

  function updateParams(saverId: string, values: ParamValues): void {
    paramEdits.set(saverId, (paramEdits.get(saverId) ?? 0) + 1);
    state.config = { ...state.config, saverParams: { ...(state.config.saverParams ?? {}), [saverId]: values } };
    writes.enqueue(`params:${saverId}`, async () => {
      if (!configLoaded) return fail('Saving parameters', notLoaded);
      try {
        await api.putSaverParams(saverId, state.config.saverParams?.[saverId] ?? {});
      } catch (error) {
        fail('Saving parameters', error);
      }
    });
  }

  function resetParams(saverId: string): void {
    const editsBefore = paramEdits.get(saverId) ?? 0;
    writes.enqueue(`reset:${saverId}`, async () => {
      try {
        const answer = await api.resetSaverParams(saverId);
        if (!answer?.config) return;
        if (!writes.hasQueued()) {
          state.config = answer.config;
        } else if ((paramEdits.get(saverId) ?? 0) === editsBefore) {
          // A later write is waiting and carries the page's copy: that copy
          // must hold the defaults too, or the write would undo the reset.
          // (After a newer edit the copy already holds what the user wants.)
          const values = answer.config.saverParams?.[saverId] ?? answer.params ?? {};
          state.config = { ...state.config, saverParams: { ...(state.config.saverParams ?? {}), [saverId]: values } };
        }
      } catch (error) {
        fail('Resetting parameters', error);
      }
    });
  }

  async function launch(locked: boolean): Promise<void> {
    try {
      await api.postAction('launch-saver', { saverId: state.config.selectedSaver, locked });
    } catch (error) {
      fail(locked ? 'Lock Screen' : 'Activate on Wayland', error);
    }
  }

  // The server records the wallpaper switch in the stored configuration
  // itself, so it queues behind the page's own writes, and its body is worked
  // out from the page's copy when it is sent (null: nothing to send).
  function sendWallpaperToggle(makeBody: () => { enabled: boolean; saverId: string } | null): void {
    writes.enqueue('wallpaper', async () => {
      if (!configLoaded) return fail('Live wallpaper', notLoaded);
      const body = makeBody();
      if (!body) return;
      try {
        const stored = await api.postAction<AppConfig>('toggle-wallpaper', body);
        if (!stored || typeof stored !== 'object' || !('wallpaperEnabled' in stored)) return;
        if (!writes.hasQueued()) state.config = stored;
        else
          state.config = {
            ...state.config,
            wallpaperEnabled: stored.wallpaperEnabled,
            wallpaperSaver: stored.wallpaperSaver,
          };
      } catch (error) {
        fail('Live wallpaper', error);
        // A start that failed may already have stored the new setting.
        try {
          applyStored(await api.getConfig());
        } catch {
          // Nothing better to show than what the page has.
        }
      }
    });
  }

  function toggleWallpaper(): void {
    sendWallpaperToggle(() => wallpaperToggleBody(state.config));
  }

  // A running wallpaper restarts with the newly chosen saver.
  function chooseWallpaperSaver(saverId: string): void {
    saveConfig({ ...state.config, wallpaperSaver: saverId });
    sendWallpaperToggle(() => (state.config.wallpaperEnabled ? { enabled: true, saverId: state.config.wallpaperSaver } : null));
  }

  return {
    state,
    selectedSaver,
    start,
    loadStart,
    poll,
    saveConfig,
    selectSaver,
    togglePoolEntry,
    updateParams,
    resetParams,
    launch,
    toggleWallpaper,
    chooseWallpaperSaver,
    dismissNotice,
    writesIdle: () => writes.idle(),
  };
}

export type ControlCenterModel = ReturnType<typeof createControlCenter>;
