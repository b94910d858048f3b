// The saver registry: built-in saver id to factory. Any id that is not in the
// table, and the empty id, shows the fallback saver.

import type { ParamsGetter, SaverFactory, SaverObject, TelemetryGetter } from '../host/types';
import { createBsod } from './bsod';
import { createGlmatrix } from './glmatrix';
import { createPhosphor } from './phosphor';
import { createStarwars } from './starwars';

export const FALLBACK_SAVER_ID = 'glmatrix';

// Every built-in id has an entry. Savers that are not drawn yet show the
// fallback until their own factory replaces it here; a factory may return a
// promise, e.g. `(...args) => import('./chessopenings').then((m) => m.createChessOpenings(...args))`,
// which keeps a large library out of the page's main script.
const factories = new Map<string, SaverFactory>([
  ['glmatrix', createGlmatrix],
  ['starwars', createStarwars],
  ['xanalogtv', createGlmatrix],
  ['bsod', createBsod],
  ['phosphor', createPhosphor],
  ['sonar', createGlmatrix],
  ['pipes3d', createGlmatrix],
  ['boing', createGlmatrix],
  ['flyingtoasters', createGlmatrix],
  ['geodesicgears', createGlmatrix],
  ['maze3d', createGlmatrix],
  ['molecule', createGlmatrix],
  ['flurry', createGlmatrix],
  ['hyperspace', createGlmatrix],
  ['mandelbrot', createGlmatrix],
  ['galaxy', createGlmatrix],
  ['pyro', createGlmatrix],
  ['attractors', createGlmatrix],
  ['epicycle', createGlmatrix],
  ['gameoflife', createGlmatrix],
  ['rorschach', createGlmatrix],
  ['mystify', createGlmatrix],
  ['chessopenings', createGlmatrix],
]);

export function registeredSaverIds(): string[] {
  return [...factories.keys()];
}

export function saverFactory(id: string): SaverFactory {
  return factories.get(id || FALLBACK_SAVER_ID) ?? (factories.get(FALLBACK_SAVER_ID) as SaverFactory);
}

export function createSaver(
  id: string,
  canvas: HTMLCanvasElement,
  getParams: ParamsGetter,
  getTelemetry: TelemetryGetter,
): SaverObject | Promise<SaverObject> {
  return saverFactory(id)(canvas, getParams, getTelemetry);
}
