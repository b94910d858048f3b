// What the overlay page shows, worked out from its address, the configuration
// and the saver list; and the loading of that state from the server.

import { ApiError, getBlips, getConfig, getFeed, getMonitors, getSavers, getStatus } from '../lib/api';
import type { AppConfig, DaemonStatus, MonitorOutput, Screensaver, StatusAnswer } from '../lib/types';
import type { SaverParams, Telemetry } from '../host/types';
import type { PageQuery } from './pageQuery';

export const FALLBACK_SAVER = 'glmatrix';
const WALLPAPER_DEFAULT_FPS = 30;
const FULLSCREEN_FPS = 60;

export type OverlayConfig = Partial<AppConfig>;

// Until the configuration arrives: the selected saver and clock as by
// default, the wallpaper's default cap, and the blanking delay the address
// carries.
export function placeholderConfig(query: PageQuery): OverlayConfig {
  return {
    selectedSaver: FALLBACK_SAVER,
    showClockOnSaver: true,
    wallpaperFpsCap: WALLPAPER_DEFAULT_FPS,
    dpmsOffMinutes: query.dpms,
    saverParams: {},
  };
}

export function selectedSaverId(config: OverlayConfig, savers: readonly Screensaver[]): string {
  const selected = savers.find((saver) => saver.id === config.selectedSaver);
  return selected?.id ?? savers[0]?.id ?? FALLBACK_SAVER;
}

export function shownSaverId(query: PageQuery, config: OverlayConfig, savers: readonly Screensaver[]): string {
  return query.saver !== '' ? query.saver : selectedSaverId(config, savers);
}

export function saverParamsFor(config: OverlayConfig, saverId: string): SaverParams {
  const all = config.saverParams;
  if (!all || !Object.hasOwn(all, saverId)) return {};
  return (all[saverId] ?? {}) as SaverParams;
}

export function surfaceFpsCap(wallpaper: boolean, config: OverlayConfig): number {
  if (!wallpaper) return FULLSCREEN_FPS;
  const cap = Number(config.wallpaperFpsCap);
  return Number.isFinite(cap) && cap > 0 ? cap : WALLPAPER_DEFAULT_FPS;
}

export function surfaceDpmsMinutes(config: OverlayConfig, query: PageQuery): number {
  const minutes = config.dpmsOffMinutes;
  return typeof minutes === 'number' && Number.isFinite(minutes) ? minutes : query.dpms;
}

export function surfaceShowsClock(config: OverlayConfig): boolean {
  return config.showClockOnSaver !== false;
}

// A settled request: its value, or whether the server answered at all (an
// error status is an answer; a connection that failed is not).
export type Settled<T> = { ok: true; value: T } | { ok: false; answered: boolean };

export async function settle<T>(promise: Promise<T>): Promise<Settled<T>> {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, answered: error instanceof ApiError && error.status > 0 };
  }
}

function allCompleted(results: Settled<unknown>[]): boolean {
  return results.every((result) => result.ok || result.answered);
}

export interface OverlayData {
  savers: Screensaver[];
  config: OverlayConfig;
  monitors: MonitorOutput[];
  daemon: DaemonStatus | null;
  otherWallpapers: string[];
  username: string;
  telemetry: Telemetry;
}

function applyStatus(data: OverlayData, status: StatusAnswer, withUser: boolean): void {
  if (status.daemon) data.daemon = status.daemon;
  data.otherWallpapers = status.otherWallpapers ?? [];
  if (withUser && typeof status.username === 'string') data.username = status.username;
}

// The start-up batch. Each answer with an error status is skipped alone; when
// any request fails to complete, nothing of the batch is used.
export async function loadStartup(data: OverlayData): Promise<void> {
  const [savers, config, monitors, status] = await Promise.all([
    settle(getSavers()),
    settle(getConfig()),
    settle(getMonitors()),
    settle(getStatus()),
  ]);
  if (!allCompleted([savers, config, monitors, status])) {
    console.warn('API fetch warning:', 'the start-up requests did not all complete');
    return;
  }
  if (savers.ok) data.savers = savers.value;
  if (config.ok && config.value) data.config = config.value;
  if (monitors.ok) data.monitors = monitors.value;
  if (status.ok && status.value) applyStatus(data, status.value, true);
}

// One poll: telemetry and status, then (in overlay mode) the configuration,
// so that settings changed elsewhere reach a running saver.
export async function pollOnce(data: OverlayData, withConfig: boolean): Promise<void> {
  const batch = await Promise.all([settle(getBlips()), settle(getFeed()), settle(getStatus())]);
  if (!allCompleted(batch)) return;
  const [blips, feed, status] = batch;
  if (blips.ok || feed.ok) {
    data.telemetry = {
      blips: blips.ok ? blips.value : data.telemetry.blips ?? [],
      feed: feed.ok ? feed.value : data.telemetry.feed ?? [],
    };
  }
  if (status.ok && status.value) applyStatus(data, status.value, false);
  if (!withConfig) return;
  const config = await settle(getConfig());
  if (config.ok && config.value) data.config = config.value;
}
