import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import type { MonitorOutput, Screensaver } from '../lib/types';
import MonitorMap from './MonitorMap.vue';
import { placeholderConfig } from './settings';

function monitor(name: string, extra: Partial<MonitorOutput> = {}): MonitorOutput {
  return {
    id: 0, name, description: '', make: '', model: '', width: 1920, height: 1080,
    refreshRate: 59.94, x: 0, y: 0, scale: 1, focused: false, active: true, ...extra,
  };
}

const savers = ['glmatrix', 'flurry', 'boing'].map(
  (id) => ({ id, name: id.toUpperCase(), category: '', source: 'native', engine: 'native', description: '', params: null, installed: true }) as Screensaver,
);
const monitors = [monitor('DP-1', { description: 'Left screen' }), monitor('HDMI-A-1')];

function map(config = placeholderConfig()) {
  return mount(MonitorMap, { props: { monitors, savers, modelValue: { ...config, selectedSaver: 'flurry' } } });
}

describe('MonitorMap', () => {
  it('shows one card per monitor and no choice outside per-monitor mode', () => {
    const wrapper = map();
    const cards = wrapper.findAll('.monitor-card');
    expect(cards.map((c) => c.find('.monitor-name').text())).toEqual(['DP-1', 'HDMI-A-1']);
    expect(cards[0].find('.monitor-size').text()).toBe('1920×1080 @ 60Hz');
    expect(cards[0].find('.monitor-desc').text()).toBe('Left screen');
    expect(cards[1].find('.monitor-desc').text()).toBe('Wayland Output');
    expect(wrapper.find('select').exists()).toBe(false);
    expect(wrapper.findAll('.mode-btn').map((b) => [b.text(), b.classes().includes('active')])).toEqual([
      ['Independent Random', true],
      ['Synchronized Clone', false],
      ['Per-Monitor Hack', false],
    ]);
  });

  it('reports a mode change as a whole configuration, then asks to save it', async () => {
    const wrapper = map();
    await wrapper.findAll('.mode-btn')[2].trigger('click');
    const [updated] = wrapper.emitted('update:modelValue')![0] as [ReturnType<typeof placeholderConfig>];
    expect(updated).toEqual({ ...placeholderConfig(), selectedSaver: 'flurry', multiMonitorMode: 'per-monitor' });
    expect(wrapper.emitted('save')).toEqual([[updated]]);
  });

  it('in per-monitor mode shows the stored choice, else the selected saver, and reports a new one', async () => {
    const wrapper = map({ ...placeholderConfig(), multiMonitorMode: 'per-monitor', perMonitorSaver: { 'DP-1': 'boing' } });
    const selects = wrapper.findAll<HTMLSelectElement>('select');
    expect(selects.map((s) => s.element.value)).toEqual(['boing', 'flurry']);
    expect(wrapper.text()).toContain('Assigned Hack:');
    await selects[1].setValue('glmatrix');
    const [updated] = wrapper.emitted('save')![0] as [ReturnType<typeof placeholderConfig>];
    expect(updated.perMonitorSaver).toEqual({ 'DP-1': 'boing', 'HDMI-A-1': 'glmatrix' });
    expect(wrapper.emitted('update:modelValue')).toEqual([[updated]]);
  });
});
