import { describe, expect, it } from 'vitest';
import { daemonPillText, placeholderConfig, placeholderDaemon, SLIDERS, wallpaperToggleBody } from './settings';

describe('slider labels', () => {
  it.each([
    { field: 'idleTimeoutMinutes', value: 10, label: 'Blank / Activate After (10 min)' },
    { field: 'cycleTimeoutMinutes', value: 1, label: 'Cycle Next Hack Every (1 min)' },
    { field: 'dpmsOffMinutes', value: 0, label: 'Turn Off Screens / Go Dark (Disabled)' },
    { field: 'dpmsOffMinutes', value: 45, label: 'Turn Off Screens / Go Dark (45 min)' },
    { field: 'wallpaperFpsCap', value: 30, label: 'Wallpaper Frame Rate Cap (30 FPS)' },
  ] as const)('$field at $value', ({ field, value, label }) => {
    expect(SLIDERS[field].label(value)).toBe(label);
  });
});

describe('daemon pill', () => {
  it('counts idle seconds against the timeout', () => {
    expect(daemonPillText({ ...placeholderDaemon(), idleSeconds: 42 }, 10)).toBe(
      'Wayland Idle Daemon Active • Idle 42s / 600s',
    );
  });

  it('shows the reason instead while inhibited', () => {
    const daemon = { ...placeholderDaemon(), idleSeconds: 42, inhibited: true, inhibitReason: 'audio playing' };
    expect(daemonPillText(daemon, 10)).toBe('Inhibited: audio playing');
  });
});

describe('wallpaper button', () => {
  it.each([
    { selectedSaver: 'boing', wallpaperSaver: 'flurry', wallpaperEnabled: false, body: { enabled: true, saverId: 'boing' } },
    { selectedSaver: 'boing', wallpaperSaver: 'flurry', wallpaperEnabled: true, body: { enabled: false, saverId: 'boing' } },
    { selectedSaver: '', wallpaperSaver: 'pyro', wallpaperEnabled: false, body: { enabled: true, saverId: 'pyro' } },
    { selectedSaver: '', wallpaperSaver: '', wallpaperEnabled: false, body: { enabled: true, saverId: 'flurry' } },
  ])('selected "$selectedSaver", stored "$wallpaperSaver", on $wallpaperEnabled', ({ body, ...fields }) => {
    expect(wallpaperToggleBody({ ...placeholderConfig(), ...fields })).toEqual(body);
  });
});

it('placeholders are fresh objects each time', () => {
  const first = placeholderConfig();
  first.enabledSavers!.push('x');
  expect(placeholderConfig().enabledSavers).toEqual([]);
});
