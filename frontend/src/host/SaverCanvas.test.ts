import { mount, flushPromises } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick, type Component } from 'vue';
import SaverCanvasComponent from './SaverCanvas.vue';

// The .vue shim carries no prop types; the host takes any of its props here.
const SaverCanvas = SaverCanvasComponent as Component;

const created: { id: string; canvas: HTMLCanvasElement; render: ReturnType<typeof vi.fn>; destroy: ReturnType<typeof vi.fn> }[] = [];

// Savers whose id starts with "slow" load asynchronously, like a saver that
// pulls in a large library on demand; the test resolves them by hand.
const pendingLoads: (() => void)[] = [];

vi.mock('../savers/registry', () => ({
  createSaver: (id: string, canvas: HTMLCanvasElement) => {
    const saver = { id, canvas, render: vi.fn(), destroy: vi.fn() };
    created.push(saver);
    if (!id.startsWith('slow')) return saver;
    return new Promise((resolve) => pendingLoads.push(() => resolve(saver)));
  },
}));

let frameCallbacks: Map<number, FrameRequestCallback>;
let nextHandle: number;
let now: number;

function runFrame(at: number): void {
  now = at;
  const callbacks = [...frameCallbacks.values()];
  frameCallbacks.clear();
  for (const callback of callbacks) callback(at);
}

beforeEach(() => {
  created.length = 0;
  pendingLoads.length = 0;
  frameCallbacks = new Map();
  nextHandle = 1;
  now = 1000;
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    const handle = nextHandle++;
    frameCallbacks.set(handle, callback);
    return handle;
  });
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => frameCallbacks.delete(handle));
  vi.stubGlobal('fetch', vi.fn(() => Promise.resolve(new Response(null, { status: 204 }))));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const stopRequests = () =>
  (fetch as unknown as ReturnType<typeof vi.fn>).mock.calls.filter(([url]) => String(url).includes('stop=1'));

describe('saver host', () => {
  it('gives a tiny container a 300 by 200 canvas and draws with the clamped step', async () => {
    const wrapper = mount(SaverCanvas, { props: { saverId: 'phosphor' } });
    await nextTick();
    expect(created).toHaveLength(1);
    expect(created[0].id).toBe('phosphor');
    expect(created[0].canvas.width).toBe(300);
    expect(created[0].canvas.height).toBe(200);
    runFrame(1000 + 1000 / 60);
    runFrame(6000);
    expect(created[0].render.mock.calls.map(([dt]) => dt)).toEqual([expect.closeTo(1 / 60, 6), 0.08]);
    wrapper.unmount();
    expect(created[0].destroy).toHaveBeenCalled();
    expect(frameCallbacks.size).toBe(0);
  });

  it('keeps the loop going when a frame throws', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    mount(SaverCanvas, { props: { saverId: 'glmatrix' } });
    created[0].render.mockImplementationOnce(() => {
      throw new Error('boom');
    });
    runFrame(1020);
    runFrame(1040);
    expect(warn).toHaveBeenCalledWith('Screensaver render exception:', expect.any(Error));
    expect(created[0].render).toHaveBeenCalledTimes(2);
  });

  it('stops drawing while paused and resumes with the time since the resume', async () => {
    const wrapper = mount(SaverCanvas, { props: { saverId: 'glmatrix' } });
    await wrapper.setProps({ paused: true });
    runFrame(1020);
    expect(frameCallbacks.size).toBe(0);
    now = 60_000;
    await wrapper.setProps({ paused: false });
    runFrame(60_030);
    expect(created[0].render.mock.calls.map(([dt]) => dt)).toEqual([expect.closeTo(0.03, 6)]);
  });

  it('shows 60 FPS in the badge before a full second was measured', () => {
    const wrapper = mount(SaverCanvas, { props: { saverId: 'glmatrix', showFps: true } });
    expect(wrapper.find('.fps-badge').text()).toBe('60 FPS');
    expect(wrapper.find('.xss-badge').exists()).toBe(false);
  });

  it('creates a fresh canvas for every saver and destroys the old saver', async () => {
    const wrapper = mount(SaverCanvas, { props: { saverId: 'glmatrix' } });
    await wrapper.setProps({ saverId: 'bsod' });
    await nextTick();
    expect(created.map((saver) => saver.id)).toEqual(['glmatrix', 'bsod']);
    expect(created[1].canvas).not.toBe(created[0].canvas);
    expect(created[0].destroy).toHaveBeenCalledTimes(1);
  });
});

describe('saver host with savers that load on demand', () => {
  it('draws a saver once it has loaded', async () => {
    mount(SaverCanvas, { props: { saverId: 'slowchess' } });
    runFrame(1020);
    pendingLoads[0]();
    await flushPromises();
    runFrame(1040);
    expect(created[0].render).toHaveBeenCalledTimes(1);
  });

  it('drops a saver that finishes loading after a switch away', async () => {
    const wrapper = mount(SaverCanvas, { props: { saverId: 'slowchess' } });
    await wrapper.setProps({ saverId: 'bsod' });
    await nextTick();
    pendingLoads[0]();
    await flushPromises();
    runFrame(1020);
    expect(created[0].render).not.toHaveBeenCalled();
    expect(created[0].destroy).toHaveBeenCalledTimes(1);
    expect(created[1].render).toHaveBeenCalledTimes(1);
  });
});

describe('saver host with installed hacks', () => {
  it('streams a hack with its badge and no canvas saver', async () => {
    const wrapper = mount(SaverCanvas, { props: { saverId: 'xss_abstractile', fpsCap: 15, apiBase: 'http://api' } });
    await nextTick();
    const image = wrapper.find('img.saver-stream');
    expect(image.attributes('alt')).toBe('XScreenSaver Live Stream');
    expect(image.attributes('src')).toMatch(
      /^http:\/\/api\/api\/xss-stream\?saver=xss_abstractile&client=c_[0-9a-z]{8}&v=0&w=\d+&h=\d+&fps=15$/,
    );
    expect(wrapper.find('.xss-badge').text()).toBe('XScreenSaver Binary • Live Xvfb Bridge');
    expect(wrapper.find('canvas').attributes('style')).toContain('display: none');
    expect(created).toHaveLength(0);
  });

  it('sends one stop request when leaving a stream for a canvas saver, none between streams', async () => {
    const wrapper = mount(SaverCanvas, { props: { saverId: 'xss_a' } });
    await nextTick();
    const client = /client=(c_[0-9a-z]{8})/.exec(wrapper.find('img').attributes('src') ?? '')?.[1];
    await wrapper.setProps({ saverId: 'xss_b' });
    await wrapper.setProps({ saverId: 'xss_a' });
    expect(stopRequests()).toHaveLength(0);
    expect(wrapper.find('img').attributes('src')).toContain(`saver=xss_a&client=${client}`);

    await wrapper.setProps({ saverId: 'glmatrix' });
    await nextTick();
    expect(stopRequests()).toHaveLength(1);
    expect(String(stopRequests()[0][0])).toBe(`/api/xss-stream?stop=1&client=${client}`);
    expect(wrapper.find('img').exists()).toBe(false);
    expect(created.map((saver) => saver.id)).toEqual(['glmatrix']);
  });

  it('reconnects once after quick parameter edits and not for unchanged values', async () => {
    const wrapper = mount(SaverCanvas, { props: { saverId: 'xss_a', params: { speed: 1 } } });
    await nextTick();
    const version = () => /&v=(\d+)/.exec(wrapper.find('img').attributes('src') ?? '')?.[1];
    await wrapper.setProps({ params: { speed: 1 } });
    vi.advanceTimersByTime(1000);
    await nextTick();
    expect(version()).toBe('0');

    for (const speed of [2, 3, 4]) {
      await wrapper.setProps({ params: { speed } });
      vi.advanceTimersByTime(200);
    }
    await nextTick();
    expect(version()).toBe('0');
    vi.advanceTimersByTime(150);
    await nextTick();
    expect(version()).toBe('1');
  });

  it('reconnects 1 s after a stream error', async () => {
    const wrapper = mount(SaverCanvas, { props: { saverId: 'xss_a' } });
    await nextTick();
    await wrapper.find('img').trigger('error');
    vi.advanceTimersByTime(999);
    await nextTick();
    expect(wrapper.find('img').attributes('src')).toContain('&v=0&');
    vi.advanceTimersByTime(1);
    await nextTick();
    expect(wrapper.find('img').attributes('src')).toContain('&v=1&');
    await flushPromises();
  });
});
