import { describe, expect, it } from 'vitest';
import { advanceFrame, clampDt, createFrameClock, restartClock } from './frameLoop';

describe('frame loop', () => {
  it('draws at most at the cap, with a 0.9 tolerance on the interval', () => {
    const clock = createFrameClock(0);
    // 30 fps: interval 33.3 ms, tolerance 30 ms.
    expect(advanceFrame(clock, 16.7, 30)).toBeNull();
    expect(advanceFrame(clock, 29.9, 30)).toBeNull();
    expect(advanceFrame(clock, 30.1, 30)).toBeCloseTo(0.0301, 4);
    expect(advanceFrame(clock, 46.8, 30)).toBeNull();
  });

  it.each([
    [0, 60],
    [-5, 60],
    [60, 60],
    [15, 15],
  ])('cap %s draws %s frames from a 120 Hz display per second', (cap, expected) => {
    const clock = createFrameClock(0);
    let drawn = 0;
    for (let t = 1000 / 120; t <= 1000.001; t += 1000 / 120) {
      if (advanceFrame(clock, t, cap) !== null) drawn += 1;
    }
    expect(drawn).toBe(expected);
  });

  it.each([
    [0, 0.004],
    [0.001, 0.004],
    [0.016, 0.016],
    [0.5, 0.08],
    [12, 0.08],
    [Number.NaN, 0.004],
  ])('clamps a step of %s s to %s s', (seconds, expected) => {
    expect(clampDt(seconds)).toBe(expected);
  });

  it('gives 0.08 after a stall and the time since a restart after a pause', () => {
    const clock = createFrameClock(0);
    expect(advanceFrame(clock, 5000, 60)).toBe(0.08);
    restartClock(clock, 9000);
    expect(advanceFrame(clock, 9020, 60)).toBeCloseTo(0.02, 6);
  });

  it('reports 60 until a full second was measured, then the measured rate', () => {
    const clock = createFrameClock(0);
    for (let t = 33.4; t < 1000; t += 33.4) advanceFrame(clock, t, 30);
    expect(clock.measuredFps).toBe(60);
    advanceFrame(clock, 1002, 30);
    expect(clock.measuredFps).toBe(30);
  });
});
