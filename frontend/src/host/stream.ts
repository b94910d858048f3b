// Stream savers: installed XScreenSaver hacks that the server runs on a
// virtual display and streams as motion JPEG. The page only builds the
// addresses and decides when to reconnect.

export const STREAM_PREFIX = 'xss_';
export const MAX_STREAM_FPS = 30;
export const PARAM_RESTART_DELAY_MS = 350;
export const ERROR_RETRY_DELAY_MS = 1000;

export function isStreamSaver(id: string): boolean {
  return id.startsWith(STREAM_PREFIX);
}

const CLIENT_ID_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

export function makeClientId(random: () => number = Math.random): string {
  let id = 'c_';
  for (let i = 0; i < 8; i += 1) {
    const index = Math.min(CLIENT_ID_ALPHABET.length - 1, Math.floor(random() * CLIENT_ID_ALPHABET.length));
    id += CLIENT_ID_ALPHABET[index];
  }
  return id;
}

// A stream never asks for more than 30 frames per second.
export function streamFps(fpsCap: number): number {
  return Math.min(MAX_STREAM_FPS, fpsCap > 0 ? fpsCap : MAX_STREAM_FPS);
}

export interface StreamSizeInputs {
  hasMonitor: boolean;
  viewport: { width: number; height: number };
  container: { width: number; height: number } | null;
  devicePixelRatio: number | undefined;
}

// A full-screen page (one with a monitor key) asks for its whole viewport; a
// preview asks for its container. Both in device pixels.
export function streamSize(inputs: StreamSizeInputs): { width: number; height: number } {
  const box = inputs.hasMonitor || !inputs.container ? inputs.viewport : inputs.container;
  const ratio = inputs.devicePixelRatio && inputs.devicePixelRatio > 0 ? inputs.devicePixelRatio : 1;
  return { width: Math.round(box.width * ratio), height: Math.round(box.height * ratio) };
}

export interface StreamUrlInputs {
  apiBase: string;
  saverId: string;
  clientId: string;
  version: number;
  monitor: string | null;
  width: number;
  height: number;
  fps: number;
}

export function streamUrl(inputs: StreamUrlInputs): string {
  let query = `saver=${encodeURIComponent(inputs.saverId)}`;
  query += `&client=${encodeURIComponent(inputs.clientId)}`;
  query += `&v=${inputs.version}`;
  if (inputs.monitor !== null) query += `&monitor=${encodeURIComponent(inputs.monitor)}`;
  query += `&w=${inputs.width}&h=${inputs.height}&fps=${inputs.fps}`;
  return `${inputs.apiBase}/api/xss-stream?${query}`;
}

export function streamStopUrl(apiBase: string, clientId: string, monitor: string | null): string {
  let query = `stop=1&client=${encodeURIComponent(clientId)}`;
  if (monitor !== null) query += `&monitor=${encodeURIComponent(monitor)}`;
  return `${apiBase}/api/xss-stream?${query}`;
}

// Serialises a parameter object with its keys sorted, so that the same values
// arriving again in another key order count as unchanged.
export function serializeParams(params: unknown): string {
  return JSON.stringify(params ?? {}, (_key, value) => {
    if (value && typeof value === 'object' && !Array.isArray(value)) {
      const sorted: Record<string, unknown> = {};
      for (const key of Object.keys(value).sort()) sorted[key] = (value as Record<string, unknown>)[key];
      return sorted;
    }
    return value;
  });
}

// One pending timer that every restart replaces: used to reconnect a stream
// once edits have been quiet for a while.
export class RestartTimer {
  private handle: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly delayMs: number) {}

  restart(action: () => void): void {
    this.cancel();
    this.handle = setTimeout(() => {
      this.handle = null;
      action();
    }, this.delayMs);
  }

  cancel(): void {
    if (this.handle !== null) {
      clearTimeout(this.handle);
      this.handle = null;
    }
  }

  get pending(): boolean {
    return this.handle !== null;
  }
}

// Change detection between the saver id and parameters the host last saw and
// the ones it receives now.
export class ParamWatch {
  private lastId: string;
  private lastSerialized: string;

  constructor(saverId: string, params: unknown) {
    this.lastId = saverId;
    this.lastSerialized = serializeParams(params);
  }

  // A saver switch: remember the new id and its parameters.
  switchTo(saverId: string, params: unknown): void {
    this.lastId = saverId;
    this.lastSerialized = serializeParams(params);
  }

  // Parameters changed: true when they really differ for the same saver (a
  // stream then needs a reconnect); a change that belongs to a switch of the
  // saver is only recorded.
  paramsChanged(saverId: string, params: unknown): boolean {
    const serialized = serializeParams(params);
    if (saverId !== this.lastId) {
      this.lastId = saverId;
      this.lastSerialized = serialized;
      return false;
    }
    if (serialized === this.lastSerialized) return false;
    this.lastSerialized = serialized;
    return true;
  }
}
