// Pure rules of the parameter panel: which value a control shows, how a
// slider prints it, and the whole new parameter object an edit produces.
import type { ParamValue, ParamValues, SaverParam } from '../lib/types';

export type ControlKind = 'range' | 'select' | 'boolean' | 'color' | 'text';

export function controlKind(param: SaverParam): ControlKind {
  const type = param.type as string;
  if (type === 'range' || type === 'select' || type === 'boolean' || type === 'color') return type;
  return 'text';
}

// A stored 0, false or empty text is a real choice of the user; only an
// absent or null entry falls back to the catalogue's default.
export function shownValue(param: SaverParam, values: ParamValues | null | undefined): ParamValue {
  const stored = values?.[param.id];
  return stored === undefined || stored === null ? param.default : stored;
}

export function sliderStep(param: SaverParam): number {
  return typeof param.step === 'number' && param.step > 0 ? param.step : 1;
}

export function formatSliderValue(value: unknown): string {
  if (typeof value !== 'number') return String(value);
  return Number.isInteger(value) ? String(value) : value.toFixed(2);
}

export function countsAsTrue(value: unknown): boolean {
  return Boolean(value);
}

export function engineBadgeText(engine: string): string {
  return engine === 'native' ? 'Native Wayland WebGL2/Canvas' : 'XScreenSaver XML Bridge';
}

// Keys that are not parameters of the saver stay: they may belong to an
// older catalogue or another client, and the panel has no say over them.
export function withParamValue(
  values: ParamValues | null | undefined,
  id: string,
  value: ParamValue,
): ParamValues {
  return { ...(values ?? {}), [id]: value };
}
