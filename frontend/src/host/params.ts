// How savers read their parameter object. Values come from the configuration
// file and from any client that wrote it, so every reader tolerates missing
// and oddly typed values and falls back to the saver's own default.

import type { SaverParams } from './types';

function isMissing(value: unknown): boolean {
  return value === undefined || value === null;
}

// A numeric value converted to a number; missing values, and values that do
// not convert to a finite number (a blank or non-numeric text), take the
// default so that no NaN ever reaches the drawing.
export function readNumber(params: SaverParams | null | undefined, key: string, fallback: number): number {
  const value = params?.[key];
  if (isMissing(value)) return fallback;
  if (typeof value === 'string' && value.trim() === '') return fallback;
  const number = Number(value);
  return Number.isFinite(number) ? number : fallback;
}

// A choice: missing or empty text takes the default.
export function readChoice(params: SaverParams | null | undefined, key: string, fallback: string): string {
  const value = params?.[key];
  if (isMissing(value) || value === '') return fallback;
  return String(value);
}

// A switch that is on by default: on unless the value is exactly false.
export function readSwitchOn(params: SaverParams | null | undefined, key: string): boolean {
  return params?.[key] !== false;
}

// A switch that is off by default: on for any value that counts as true.
export function readSwitchOff(params: SaverParams | null | undefined, key: string): boolean {
  return Boolean(params?.[key]);
}

export function hasValue(params: SaverParams | null | undefined, key: string): boolean {
  const value = params?.[key];
  return !isMissing(value) && value !== '';
}
