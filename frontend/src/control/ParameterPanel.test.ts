import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import type { Screensaver } from '../lib/types';
import ParameterPanel from './ParameterPanel.vue';

const saver: Screensaver = {
  id: 'glmatrix',
  name: 'GLMatrix',
  category: 'Matrix & Cyber',
  source: 'native',
  engine: 'native',
  description: '',
  installed: true,
  params: [
    { id: 'speed', label: 'Fall Speed', type: 'range', default: 1, min: 0.2, max: 3, step: 0.1, lowLabel: 'Slow', highLabel: 'Warp' },
    { id: 'count', label: 'Count', type: 'range', default: 4, min: 1, max: 8, step: 0 },
    { id: 'mode3d', label: '3D Camera', type: 'boolean', default: true, description: 'help text' },
    {
      id: 'colorMode',
      label: 'Palette',
      type: 'select',
      default: 'matrix',
      options: [
        { id: 'matrix', label: 'Emerald', value: 'matrix' },
        { id: 'amber', label: 'Amber', value: 'amber' },
      ],
    },
    { id: 'tint', label: 'Tint', type: 'color' as never, default: '#00ff00' },
    { id: 'text', label: 'Text', type: 'string', default: 'hello' },
  ],
};

function panel(values: Record<string, unknown> | null = {}, record = saver) {
  return mount(ParameterPanel, { props: { saver: record, values: values as never } });
}

describe('ParameterPanel', () => {
  it('shows only the header and a note for a saver without parameters', () => {
    const wrapper = panel({}, { ...saver, name: 'Hack', engine: 'xscreensaver', params: null });
    expect(wrapper.find('h3').text()).toBe('Hack Parameters');
    expect(wrapper.find('.engine-badge').classes()).toContain('xscreensaver');
    expect(wrapper.find('.engine-badge').text()).toBe('XScreenSaver XML Bridge');
    expect(wrapper.find('.no-params').text()).toBe(
      'This screensaver runs automatically with no user-tunable parameters.',
    );
    expect(wrapper.findAll('input, select')).toHaveLength(0);
  });

  it('shows stored values, falling back to defaults only for absent or null ones', () => {
    const wrapper = panel({ speed: 0.5, count: null, mode3d: false, colorMode: 'amber' });
    expect(wrapper.find('.engine-badge').text()).toBe('Native Wayland WebGL2/Canvas');
    expect(wrapper.findAll('.param-value').map((v) => v.text())).toEqual(['0.50', '4']);
    const ranges = wrapper.findAll<HTMLInputElement>('input[type=range]');
    expect(ranges[0].element.step).toBe('0.1');
    expect(ranges[1].element.step).toBe('1');
    expect(ranges[1].element.value).toBe('4');
    expect(wrapper.find<HTMLInputElement>('input[type=checkbox]').element.checked).toBe(false);
    expect(wrapper.find('.param-check').text()).toBe('Disabled');
    expect(wrapper.find<HTMLSelectElement>('select').element.value).toBe('amber');
    expect(wrapper.find('.param-color-text').text()).toBe('#00ff00');
    expect(wrapper.find<HTMLInputElement>('input[type=text]').element.value).toBe('hello');
    // captions and help texts are not part of the panel
    expect(wrapper.text()).not.toMatch(/Slow|Warp|help text/);
  });

  it('shows a never-stored switch that defaults to on as "Enabled"', () => {
    const wrapper = panel(null);
    expect(wrapper.find<HTMLInputElement>('input[type=checkbox]').element.checked).toBe(true);
    expect(wrapper.find('.param-check').text()).toBe('Enabled');
  });

  it('reports each edit as the whole object, keeping every other stored key', async () => {
    const stored = { speed: 2, retired: 'keep me' };
    const wrapper = panel(stored);
    await wrapper.findAll('input[type=range]')[0].setValue('1.7');
    await wrapper.find('input[type=checkbox]').setValue(false);
    await wrapper.find('select').setValue('amber');
    await wrapper.find('input[type=color]').setValue('#ff0000');
    await wrapper.find('input[type=text]').setValue('bye');
    await wrapper.find('.reset-btn').trigger('click');
    expect(wrapper.emitted('update')).toEqual([
      [{ speed: 1.7, retired: 'keep me' }],
      [{ speed: 2, retired: 'keep me', mode3d: false }],
      [{ speed: 2, retired: 'keep me', colorMode: 'amber' }],
      [{ speed: 2, retired: 'keep me', tint: '#ff0000' }],
      [{ speed: 2, retired: 'keep me', text: 'bye' }],
    ]);
    expect(wrapper.emitted('reset')).toEqual([[]]);
    expect(stored).toEqual({ speed: 2, retired: 'keep me' });
  });

  it('renders names from installed files as text, never as markup', () => {
    const wrapper = panel({}, { ...saver, name: '<img src=x onerror=alert(1)>', params: [{ ...saver.params![0], label: '<b>bold</b>' }] });
    expect(wrapper.find('img').exists()).toBe(false);
    expect(wrapper.find('b').exists()).toBe(false);
    expect(wrapper.find('h3').text()).toBe('<img src=x onerror=alert(1)> Parameters');
  });
});
