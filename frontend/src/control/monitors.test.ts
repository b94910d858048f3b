import { describe, expect, it } from 'vitest';
import type { MonitorOutput } from '../lib/types';
import { placeholderConfig } from './settings';
import {
  assignedSaver,
  monitorCaption,
  monitorSizeText,
  withMonitorSaver,
  withMultiMonitorMode,
} from './monitors';

function monitor(extra: Partial<MonitorOutput> = {}): MonitorOutput {
  return {
    id: 0,
    name: 'DP-1',
    description: '',
    make: '',
    model: '',
    width: 2560,
    height: 1440,
    refreshRate: 59.94,
    x: 0,
    y: 0,
    scale: 1,
    focused: true,
    active: true,
    ...extra,
  };
}

describe('monitor card', () => {
  it.each([
    { refreshRate: 59.94, text: '2560×1440 @ 60Hz' },
    { refreshRate: 143.5, text: '2560×1440 @ 144Hz' },
    { refreshRate: 0, text: '2560×1440 @ 0Hz' },
  ])('size at $refreshRate Hz reads $text', ({ refreshRate, text }) => {
    expect(monitorSizeText(monitor({ refreshRate }))).toBe(text);
  });

  it.each([
    { description: 'Dell U2720Q', model: 'U2720Q', caption: 'Dell U2720Q' },
    { description: '', model: 'U2720Q', caption: 'U2720Q' },
    { description: '', model: '', caption: 'Wayland Output' },
  ])('caption of "$description"/"$model" is $caption', ({ description, model, caption }) => {
    expect(monitorCaption(monitor({ description, model }))).toBe(caption);
  });
});

describe('monitor map changes', () => {
  const config = { ...placeholderConfig(), selectedSaver: 'flurry', perMonitorSaver: { 'DP-1': 'boing' } };

  it('assigns the stored saver, else the selected one', () => {
    expect(assignedSaver(config, 'DP-1')).toBe('boing');
    expect(assignedSaver(config, 'HDMI-A-1')).toBe('flurry');
    expect(assignedSaver({ ...config, perMonitorSaver: null }, 'DP-1')).toBe('flurry');
  });

  it('changes the mode in a copy', () => {
    const next = withMultiMonitorMode(config, 'per-monitor');
    expect(next).toEqual({ ...config, multiMonitorMode: 'per-monitor' });
    expect(config.multiMonitorMode).toBe('independent');
  });

  it('adds a monitor entry to a copy of the map, keeping the others', () => {
    const next = withMonitorSaver(config, 'HDMI-A-1', 'pyro');
    expect(next.perMonitorSaver).toEqual({ 'DP-1': 'boing', 'HDMI-A-1': 'pyro' });
    expect(config.perMonitorSaver).toEqual({ 'DP-1': 'boing' });
    expect(withMonitorSaver({ ...config, perMonitorSaver: null }, 'DP-1', 'pyro').perMonitorSaver).toEqual({
      'DP-1': 'pyro',
    });
  });
});
