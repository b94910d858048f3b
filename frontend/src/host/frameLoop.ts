// Frame-loop arithmetic of the saver host: the frame-rate cap, the clamped
// time step and the measured frame rate.

export const DEFAULT_CANVAS_FPS = 60;
export const MIN_DT = 0.004;
export const MAX_DT = 0.08;
// A refresh callback may arrive a little early; drawing on it anyway keeps a
// 60 Hz display at 60 frames instead of dropping every other one.
const CAP_TOLERANCE = 0.9;
const MEASURE_WINDOW_MS = 1000;

export interface FrameClock {
  lastFrame: number;
  windowStart: number;
  frameCount: number;
  measuredFps: number;
}

export function createFrameClock(now: number): FrameClock {
  return { lastFrame: now, windowStart: now, frameCount: 0, measuredFps: DEFAULT_CANVAS_FPS };
}

export function effectiveCap(fpsCap: number): number {
  return fpsCap > 0 ? fpsCap : DEFAULT_CANVAS_FPS;
}

export function frameIntervalMs(fpsCap: number): number {
  return 1000 / effectiveCap(fpsCap);
}

export function clampDt(seconds: number): number {
  if (!(seconds > MIN_DT)) return MIN_DT;
  return Math.min(seconds, MAX_DT);
}

// Decides whether the refresh callback at time `now` (milliseconds) draws.
// Returns the time step in seconds for a frame to draw, or null to skip it,
// and advances the clock's bookkeeping for drawn frames.
export function advanceFrame(clock: FrameClock, now: number, fpsCap: number): number | null {
  const elapsed = now - clock.lastFrame;
  if (elapsed < CAP_TOLERANCE * frameIntervalMs(fpsCap)) return null;
  const dt = clampDt(elapsed / 1000);
  clock.lastFrame = now;
  clock.frameCount += 1;
  const span = now - clock.windowStart;
  if (span >= MEASURE_WINDOW_MS) {
    clock.measuredFps = Math.round((clock.frameCount * 1000) / span);
    clock.windowStart = now;
    clock.frameCount = 0;
  }
  return dt;
}

// Restarting after a pause or a lost context: the next frame's step is the
// time since the restart, not the time since the last frame before the stop.
export function restartClock(clock: FrameClock, now: number): void {
  clock.lastFrame = now;
}
