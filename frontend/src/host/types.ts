// The contract between the saver host and every built-in saver.

import type { ParamValue, SystemBlip } from '../lib/types';

export type SaverParams = Record<string, ParamValue | null | undefined>;

export interface Telemetry {
  blips?: SystemBlip[] | null;
  feed?: string[] | null;
}

export interface SaverObject {
  render(dt: number): void;
  resize?(width: number, height: number): void;
  destroy?(): void;
}

export type ParamsGetter = () => SaverParams;
export type TelemetryGetter = () => Telemetry;

// A factory may be asynchronous so that heavy savers can load their code on
// demand (the WebGL saver pulls in its 3D library that way).
export type SaverFactory = (
  canvas: HTMLCanvasElement,
  getParams: ParamsGetter,
  getTelemetry: TelemetryGetter,
) => SaverObject | Promise<SaverObject>;

export function emptyTelemetry(): Telemetry {
  return { blips: [], feed: [] };
}
