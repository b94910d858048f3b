import { describe, expect, it } from 'vitest';
import {
  ColumnStrips,
  glyphExtent,
  redrawRegion,
  type StripColumn,
  stripLayout,
  type StripLook,
  stripLookChanged,
} from './glmatrixStrips';
import { createFakeContext, fakeCanvas } from './testing/fakeContext';

const GLYPHS = Array.from('0123456789');
const GREEN = { head: '#e9ffe9', bright: '#22ff55', dim: '#065a1d' };
const LOOK: StripLook = { glyphs: GLYPHS, palette: GREEN, fog: false, fontFamilies: 'monospace' };

describe('strip rebuild rule', () => {
  it.each([
    ['the same look', {}, false],
    ['equal palette values in a new object', { palette: { ...GREEN } }, false],
    ['another glyph set', { glyphs: Array.from('01') }, true],
    ['another dim colour', { palette: { ...GREEN, dim: '#7a4900' } }, true],
    ['another head colour', { palette: { ...GREEN, head: '#fff3c4' } }, true],
    ['fog switched on', { fog: true }, true],
    ['another font', { fontFamilies: 'serif' }, true],
  ])('%s: redraw all = %s', (_name, change, expected) => {
    expect(stripLookChanged(LOOK, { ...LOOK, ...change })).toBe(expected);
  });

  it('draws all strips when nothing was drawn yet', () => {
    expect(stripLookChanged(null, LOOK)).toBe(true);
  });
});

describe('strip redraw region', () => {
  it.each([
    [0.35, 10],
    [0.8, 22],
    [1.3, 31],
  ])('at depth %s and length %s covers exactly the glyphs that reach the cleared rows', (z, length) => {
    const layout = stripLayout(Math.max(10, Math.round(16 * z)), z, length, 12);
    for (let k = 0; k < length; k += 1) {
      const region = redrawRegion(layout, z, k);
      const [top, bottom] = glyphExtent(layout, z, k);
      expect([region.top, region.bottom]).toEqual([top, bottom]);
      expect(region.first).toBeLessThanOrEqual(k);
      expect(region.last).toBeGreaterThanOrEqual(k);
      for (let j = 0; j < length; j += 1) {
        const [jTop, jBottom] = glyphExtent(layout, z, j);
        const overlaps = jTop < region.bottom && jBottom > region.top;
        expect(j >= region.first && j <= region.last).toBe(overlaps);
      }
    }
  });

  it('keeps every glyph and its glow inside the strip', () => {
    for (const z of [0.35, 0.9, 1.3]) {
      const layout = stripLayout(Math.max(10, Math.round(16 * z)), z, 31, 12);
      for (let k = 0; k < 31; k += 1) {
        const [top, bottom] = glyphExtent(layout, z, k);
        expect(top).toBeGreaterThanOrEqual(0);
        expect(bottom).toBeLessThanOrEqual(layout.height);
      }
    }
  });
});

describe('column strips', () => {
  function setup() {
    const surfaces: ReturnType<typeof createFakeContext>[] = [];
    const makeSurface = (width: number, height: number) => {
      const fake = createFakeContext();
      surfaces.push(fake);
      return { width, height, getContext: () => fake.context } as never;
    };
    const column: StripColumn = { z: 1, length: 12, slots: new Uint8Array(34).map((_, i) => i) };
    const strips = new ColumnStrips(makeSurface);
    const { fake } = fakeCanvas(640, 480);
    return { surfaces, column, strips, target: fake };
  }

  it('draws a changed glyph again inside its own rows only, with the glyphs reaching into them', () => {
    const { surfaces, column, strips, target } = setup();
    const columns = [column];
    strips.use(columns, LOOK);
    expect(strips.draw(target.context, 0, 100.4, 300.6, 480)).toBe(true);
    expect(target.calls.at(-1)).toMatchObject({ method: 'drawImage' });
    const [strip] = surfaces.filter((surface) => surface.texts().length > 0);
    expect(strip.texts()).toHaveLength(12);

    strip.reset();
    strips.draw(target.context, 0, 100, 300, 480);
    expect(strip.calls).toHaveLength(0);

    column.slots[6] = 3;
    strips.draw(target.context, 0, 100, 300, 480);
    const methods = strip.calls.map((call) => call.method);
    expect(methods.slice(0, 5)).toEqual(['save', 'beginPath', 'rect', 'clip', 'clearRect']);
    expect(methods.at(-1)).toBe('restore');
    const redrawn = strip.texts();
    expect(redrawn.map((call) => call.args[0])).toEqual(['5', '3', '7']);
    expect(redrawn.every((call) => call.fillStyle === GREEN.dim && call.shadowBlur === 0)).toBe(true);
    expect(redrawn[1].globalAlpha).toBeCloseTo(1 - 6 / 12);
  });

  it('draws every strip anew for a new look or new columns, and none that is off the canvas', () => {
    const { surfaces, column, strips, target } = setup();
    strips.use([column], LOOK);
    strips.draw(target.context, 0, 100, 300, 480);
    const made = surfaces.length;

    strips.use([column], { ...LOOK, palette: { ...GREEN, dim: '#7a4900' } });
    strips.draw(target.context, 0, 100, 300, 480);
    expect(surfaces.length).toBeGreaterThan(made);
    expect(surfaces.at(-1)!.texts().filter((call) => call.fillStyle === '#7a4900')).toHaveLength(9);

    const fresh = { ...column, slots: column.slots.slice() };
    strips.use([fresh], { ...LOOK, palette: { ...GREEN, dim: '#7a4900' } });
    const before = surfaces.length;
    target.reset();
    strips.draw(target.context, 0, 100, 5000, 480);
    expect(surfaces.length).toBeGreaterThan(before);
    expect(surfaces.at(-1)!.texts()).toHaveLength(0);
    expect(target.calls).toHaveLength(0);
  });
});
