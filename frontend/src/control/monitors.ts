// Pure rules of the monitor map: the card texts and the whole new
// configuration each of its controls produces.
import type { AppConfig, MonitorOutput } from '../lib/types';

export const MULTI_MONITOR_MODES = [
  { value: 'independent', label: 'Independent Random' },
  { value: 'clone', label: 'Synchronized Clone' },
  { value: 'per-monitor', label: 'Per-Monitor Hack' },
] as const;

export function monitorSizeText(monitor: MonitorOutput): string {
  return `${monitor.width}×${monitor.height} @ ${Math.round(monitor.refreshRate)}Hz`;
}

export function monitorCaption(monitor: MonitorOutput): string {
  return monitor.description || monitor.model || 'Wayland Output';
}

export function assignedSaver(config: AppConfig, monitorName: string): string {
  return config.perMonitorSaver?.[monitorName] || config.selectedSaver;
}

export function withMultiMonitorMode(config: AppConfig, mode: string): AppConfig {
  return { ...config, multiMonitorMode: mode };
}

export function withMonitorSaver(config: AppConfig, monitorName: string, saverId: string): AppConfig {
  return { ...config, perMonitorSaver: { ...(config.perMonitorSaver ?? {}), [monitorName]: saverId } };
}
