import { expect, it } from 'vitest';
import { canvasBackingSize } from './sizing';

it.each([
  [1920.7, 1080.4, 1920, 1080],
  [120, 80, 300, 200],
  [0, 0, 300, 200],
  [Number.NaN, 500, 300, 500],
])('a %s x %s container gets a %s x %s canvas', (w, h, width, height) => {
  expect(canvasBackingSize(w, h)).toEqual({ width, height });
});
