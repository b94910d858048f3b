import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import FullscreenSurface from './FullscreenSurface.vue';

vi.mock('../savers/registry', () => ({ createSaver: () => ({ render: () => {} }) }));

beforeEach(() => {
  vi.stubGlobal('requestAnimationFrame', () => 1);
  vi.stubGlobal('cancelAnimationFrame', () => {});
  vi.stubGlobal('fetch', vi.fn(async () => new Response('{}')));
});
afterEach(() => vi.unstubAllGlobals());

describe('full-screen surface', () => {
  it('offers the exit button and Escape in an unlocked preview', async () => {
    const wrapper = mount(FullscreenSurface, { props: { saverId: 'glmatrix', preview: true }, attachTo: document.body });
    expect(wrapper.find('.exit-preview-btn').text()).toBe('Exit Fullscreen Preview (ESC)');
    await wrapper.find('.fullscreen-surface').trigger('keydown', { key: 'Escape' });
    await wrapper.find('.exit-preview-btn').trigger('click');
    expect(wrapper.emitted('close')).toHaveLength(2);
    wrapper.unmount();
  });

  it('keeps a locked surface open and shows the card', async () => {
    const wrapper = mount(FullscreenSurface, {
      props: { saverId: 'glmatrix', preview: true, locked: true, username: 'ann' },
      attachTo: document.body,
    });
    expect(wrapper.find('.exit-preview-btn').exists()).toBe(false);
    await wrapper.find('.fullscreen-surface').trigger('keydown', { key: 'Escape' });
    expect(wrapper.emitted('close')).toBeUndefined();
    expect(wrapper.find('.pam-user').text()).toBe('ann');
    expect(wrapper.find('.hud-clock').classes()).toContain('hud-clock-top');
    expect(wrapper.find('.dismiss-pill').exists()).toBe(false);
    wrapper.unmount();
  });

  it('shows only the saver for a wallpaper', () => {
    const wrapper = mount(FullscreenSurface, { props: { saverId: 'glmatrix', wallpaper: true } });
    expect(wrapper.find('.saver-canvas-wrap').exists()).toBe(true);
    expect(wrapper.find('.lock-overlay').exists()).toBe(false);
    expect(wrapper.find('.hud-clock').exists()).toBe(false);
    wrapper.unmount();
  });
});
