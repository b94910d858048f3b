// Pure rules of the Control Center's settings: the placeholders shown until
// the server answers, the option tables, and the texts that follow values.
import type { AppConfig, DaemonStatus } from '../lib/types';

export function placeholderConfig(): AppConfig {
  return {
    mode: 'random',
    selectedSaver: 'glmatrix',
    idleTimeoutMinutes: 10,
    cycleTimeoutMinutes: 5,
    lockEnabled: true,
    lockGraceSeconds: 5,
    lockProvider: 'native',
    showClockOnSaver: true,
    inhibitOnAudio: true,
    inhibitOnFullscreen: true,
    multiMonitorMode: 'independent',
    perMonitorSaver: {},
    wallpaperEnabled: false,
    wallpaperSaver: 'flurry',
    wallpaperPerMonitor: {},
    wallpaperFpsCap: 30,
    enabledSavers: [],
    saverParams: {},
    dpmsOffMinutes: 30,
    preferNativeOverX11: true,
    xssMaxStreamDim: 1920,
  };
}

export function placeholderDaemon(): DaemonStatus {
  return {
    running: true,
    screensaverActive: false,
    wallpaperActive: false,
    locked: false,
    idleSeconds: 0,
    inhibited: false,
    inhibitReason: '',
    lastStateChange: '',
  };
}

export const ACTIVATION_MODES = [
  { value: 'random', label: 'Random Screensaver from Pool' },
  { value: 'single', label: 'Single Selected Screensaver' },
  { value: 'cycle', label: 'Cycle Through Pool' },
  { value: 'disabled', label: 'Disabled (Manual Only)' },
] as const;

export const STREAM_DIMENSIONS = [
  { value: 1280, label: '1280 px — lightest on CPU' },
  { value: 1920, label: '1920 px — balanced (default)' },
  { value: 2560, label: '2560 px — sharper, heavier' },
  { value: 3840, label: '3840 px — full 4K, heaviest' },
] as const;

export const LOCK_PROVIDERS = [
  { value: 'native', label: 'Native PAM Overlay (Glassmorphic Unlock)' },
  { value: 'hyprlock', label: 'Delegate to hyprlock' },
  { value: 'swaylock', label: 'Delegate to swaylock' },
] as const;

// The configuration's number fields edited by sliders, with their bounds and
// the label each shows for a value (the label follows the slider as it moves).
export type SliderField =
  | 'idleTimeoutMinutes'
  | 'cycleTimeoutMinutes'
  | 'dpmsOffMinutes'
  | 'wallpaperFpsCap';

export const SLIDERS: Record<SliderField, { min: number; max: number; step: number; label: (n: number) => string }> = {
  idleTimeoutMinutes: { min: 1, max: 120, step: 1, label: (n) => `Blank / Activate After (${n} min)` },
  cycleTimeoutMinutes: { min: 1, max: 60, step: 1, label: (n) => `Cycle Next Hack Every (${n} min)` },
  dpmsOffMinutes: {
    min: 0,
    max: 120,
    step: 5,
    label: (n) => `Turn Off Screens / Go Dark (${n === 0 ? 'Disabled' : `${n} min`})`,
  },
  wallpaperFpsCap: { min: 15, max: 60, step: 5, label: (n) => `Wallpaper Frame Rate Cap (${n} FPS)` },
};

export function daemonPillText(daemon: DaemonStatus, idleTimeoutMinutes: number): string {
  if (daemon.inhibited) return `Inhibited: ${daemon.inhibitReason ?? ''}`;
  return `Wayland Idle Daemon Active • Idle ${daemon.idleSeconds}s / ${idleTimeoutMinutes * 60}s`;
}

// The wallpaper button shows what is selected now, not the stored wallpaper.
export function wallpaperToggleBody(config: AppConfig): { enabled: boolean; saverId: string } {
  return {
    enabled: !config.wallpaperEnabled,
    saverId: config.selectedSaver || config.wallpaperSaver || 'flurry',
  };
}
