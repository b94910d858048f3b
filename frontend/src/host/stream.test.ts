import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ParamWatch, RestartTimer, makeClientId, streamFps, streamSize, streamStopUrl, streamUrl } from './stream';

describe('stream addresses', () => {
  it('puts the keys in order and encodes the saver and monitor', () => {
    expect(
      streamUrl({
        apiBase: 'http://127.0.0.1:8642',
        saverId: 'xss_a b&c',
        clientId: 'c_abc12345',
        version: 3,
        monitor: 'DP-1 #2',
        width: 1920,
        height: 1080,
        fps: 30,
      }),
    ).toBe(
      'http://127.0.0.1:8642/api/xss-stream?saver=xss_a%20b%26c&client=c_abc12345&v=3&monitor=DP-1%20%232&w=1920&h=1080&fps=30',
    );
  });

  it('leaves the monitor out when the page has none', () => {
    const url = streamUrl({ apiBase: '', saverId: 'xss_x', clientId: 'c_1', version: 0, monitor: null, width: 10, height: 20, fps: 15 });
    expect(url).toBe('/api/xss-stream?saver=xss_x&client=c_1&v=0&w=10&h=20&fps=15');
    expect(streamStopUrl('', 'c_1', null)).toBe('/api/xss-stream?stop=1&client=c_1');
    expect(streamStopUrl('http://h', 'c_1', 'HDMI-A-1')).toBe('http://h/api/xss-stream?stop=1&client=c_1&monitor=HDMI-A-1');
  });

  it.each([
    [0, 30],
    [-1, 30],
    [60, 30],
    [15, 15],
  ])('cap %s asks the stream for %s fps', (cap, fps) => {
    expect(streamFps(cap)).toBe(fps);
  });

  it('sizes a full-screen page by its viewport and a preview by its container, in device pixels', () => {
    const base = { viewport: { width: 1920, height: 1080 }, container: { width: 640.4, height: 360.2 } };
    expect(streamSize({ ...base, hasMonitor: true, devicePixelRatio: 1.5 })).toEqual({ width: 2880, height: 1620 });
    expect(streamSize({ ...base, hasMonitor: false, devicePixelRatio: 2 })).toEqual({ width: 1281, height: 720 });
    expect(streamSize({ ...base, hasMonitor: false, container: null, devicePixelRatio: undefined })).toEqual({
      width: 1920,
      height: 1080,
    });
  });

  it('makes client ids of c_ and eight base-36 characters', () => {
    expect(makeClientId()).toMatch(/^c_[0-9a-z]{8}$/);
    expect(makeClientId(() => 0.999999999)).toBe('c_zzzzzzzz');
  });
});

describe('stream restarts after parameter edits', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('restarts once, 350 ms after the last of several quick edits', () => {
    const timer = new RestartTimer(350);
    const restart = vi.fn();
    timer.restart(restart);
    vi.advanceTimersByTime(300);
    timer.restart(restart);
    vi.advanceTimersByTime(300);
    timer.restart(restart);
    vi.advanceTimersByTime(349);
    expect(restart).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(restart).toHaveBeenCalledTimes(1);
    expect(timer.pending).toBe(false);
  });

  it('cancels a pending restart', () => {
    const timer = new RestartTimer(350);
    const restart = vi.fn();
    timer.restart(restart);
    timer.cancel();
    vi.advanceTimersByTime(1000);
    expect(restart).not.toHaveBeenCalled();
  });

  it('sees a change only when the values differ for the same saver', () => {
    const watch = new ParamWatch('xss_a', { speed: 1, color: 'red' });
    expect(watch.paramsChanged('xss_a', { color: 'red', speed: 1 })).toBe(false);
    expect(watch.paramsChanged('xss_a', { color: 'red', speed: 2 })).toBe(true);
    expect(watch.paramsChanged('xss_a', { color: 'red', speed: 2 })).toBe(false);
    // Parameters that arrive with a new saver are recorded, not a change.
    expect(watch.paramsChanged('xss_b', { other: true })).toBe(false);
    expect(watch.paramsChanged('xss_b', { other: true })).toBe(false);
  });
});
