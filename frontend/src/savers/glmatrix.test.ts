import { describe, expect, it } from 'vitest';
import {
  columnCount,
  createGlmatrix,
  createMatrixState,
  glyphSetFor,
  MATRIX_GLYPHS,
  matrixLook,
  needsRebuild,
  rebuild,
} from './glmatrix';
import { createFakeContext, type DrawCall, fakeCanvas, seededRandom } from './testing/fakeContext';

describe('glmatrix columns', () => {
  it.each([
    [1920, 45, 120],
    [1920, 50, 133],
    [1920, 55, 146],
    [300, 20, 12],
    [1920, 0, 12],
  ])('a canvas %s wide at density %s has %s columns', (width, density, count) => {
    expect(columnCount(width, density)).toBe(count);
  });

  it('rebuilds on a size change or a density change of more than 15 columns only', () => {
    const state = createMatrixState();
    expect(needsRebuild(state, 1920, 1080, 45)).toBe(true);
    rebuild(state, 1920, 1080, 45, seededRandom());
    expect(state.columns).toHaveLength(120);
    expect(needsRebuild(state, 1920, 1080, 50)).toBe(false);
    expect(needsRebuild(state, 1920, 1080, 55)).toBe(true);
    expect(needsRebuild(state, 1920, 1081, 45)).toBe(true);
    expect(needsRebuild(state, 1919, 1080, 45)).toBe(true);
  });

  it('builds columns sorted near-last with lengths and glyphs in range', () => {
    const state = createMatrixState();
    rebuild(state, 800, 600, 45, seededRandom(7));
    const depths = state.columns.map((column) => column.z);
    expect(depths).toEqual([...depths].sort((a, b) => a - b));
    for (const column of state.columns) {
      expect(column.z).toBeGreaterThanOrEqual(0.35);
      expect(column.z).toBeLessThan(1.3);
      expect(column.length).toBeGreaterThanOrEqual(10);
      expect(column.length).toBeLessThanOrEqual(31);
      expect(column.slots).toHaveLength(34);
      expect(Math.max(...column.slots)).toBeLessThan(74);
    }
  });

  it('has a 74-glyph default set', () => {
    expect(MATRIX_GLYPHS).toHaveLength(74);
    expect(MATRIX_GLYPHS[0]).toBe('\uff71');
    expect(MATRIX_GLYPHS.at(-1)).toBe('\uff5c');
    expect(glyphSetFor('dna').glyphs).toHaveLength(12);
  });
});

describe('glmatrix drawing', () => {
  function drawFrames(params: Record<string, unknown>, frames = 3) {
    const { canvas, fake } = fakeCanvas(640, 480);
    const saver = createGlmatrix(canvas, () => params as never, () => ({}), seededRandom(3), null);
    for (let i = 0; i < frames; i += 1) saver.render(0.016);
    return fake;
  }

  it('draws hexadecimal digits in the green palette', () => {
    const fake = drawFrames({ mode: 'hex' });
    const texts = fake.texts();
    expect(texts.length).toBeGreaterThan(50);
    for (const call of texts) expect('0123456789ABCDEF').toContain(call.args[0]);
    const colours = new Set(texts.map((call) => call.fillStyle));
    expect(colours).toEqual(new Set(['#e9ffe9', '#22ff55', '#065a1d']));
  });

  it('draws katakana in amber, heads with the widest glow', () => {
    const fake = drawFrames({ mode: 'amber' });
    const texts = fake.texts();
    expect(texts.some((call) => /[\uff71-\uff9d]/.test(String(call.args[0])))).toBe(true);
    const heads = texts.filter((call) => call.fillStyle === '#fff3c4');
    expect(heads.length).toBeGreaterThan(0);
    for (const head of heads) {
      expect(head.shadowColor).toBe('#ffb703');
      expect(head.shadowBlur).toBeGreaterThan(4);
    }
    for (const dim of texts.filter((call) => call.fillStyle === '#7a4900')) expect(dim.shadowBlur).toBe(0);
  });

  it('keeps glyph opacity between 0.06 and 1 and leaves the context reset', () => {
    const fake = drawFrames({ fog: true, density: 160 });
    for (const call of fake.texts()) {
      expect(call.globalAlpha).toBeGreaterThanOrEqual(0.06);
      expect(call.globalAlpha).toBeLessThanOrEqual(1);
    }
    expect(fake.context.globalAlpha).toBe(1);
    expect(fake.context.shadowBlur).toBe(0);
  });

  it('fades the previous frame with a translucent cover first', () => {
    const fake = drawFrames({}, 1);
    expect(fake.calls[0]).toMatchObject({ method: 'fillRect', args: [0, 0, 640, 480], fillStyle: 'rgba(0, 4, 2, 0.24)' });
  });

  it('takes the catalogue palette when no mode is stored', () => {
    expect(matrixLook({ colorMode: 'amber' }).palette.bright).toBe('#ffb703');
    expect(matrixLook({ colorMode: 'red' }).palette.name).toBe('red');
    expect(matrixLook({ mode: 'cyan', colorMode: 'amber' }).palette.bright).toBe('#00f5d4');
    expect(matrixLook({ mode: 'red' }).palette.bright).toBe('#22ff55');
  });

  it('copies each column as a strip holding what typing it would draw, at whole pixels', () => {
    // The same rain twice: typed (no offscreen surface) and copied from
    // strips whose surfaces record what they drew where.
    const surfaces: { surface: object; fake: ReturnType<typeof createFakeContext> }[] = [];
    const makeSurface = (width: number, height: number) => {
      const fake = createFakeContext();
      const surface = { width, height, getContext: () => fake.context };
      surfaces.push({ surface, fake });
      return surface as never;
    };
    const params = { mode: 'cyan', fog: true, waves: true };
    const typed = fakeCanvas(640, 480);
    const copied = fakeCanvas(640, 480);
    const typedSaver = createGlmatrix(typed.canvas, () => params, () => ({}), seededRandom(5), null);
    const copiedSaver = createGlmatrix(copied.canvas, () => params, () => ({}), seededRandom(5), makeSurface);
    typedSaver.render(0.016);
    copiedSaver.render(0.016);

    expect(copied.fake.texts()).toHaveLength(0);
    const copies = copied.fake.calls.filter((call) => call.method === 'drawImage');
    expect(copies.length).toBeGreaterThan(10);
    const stripGlyphs = copies.flatMap((copy) => {
      const [image, dx, dy] = copy.args as [object, number, number];
      expect(Number.isInteger(dx) && Number.isInteger(dy)).toBe(true);
      expect(copy.globalAlpha).toBe(1);
      const strip = surfaces.find(({ surface }) => surface === image)!;
      return strip.fake.texts().map((call) => ({
        call,
        x: dx + (call.args[1] as number),
        y: dy + (call.args[2] as number),
      }));
    });
    const same = (a: DrawCall, b: DrawCall) =>
      a.args[0] === b.args[0] &&
      a.fillStyle === b.fillStyle &&
      a.globalAlpha === b.globalAlpha &&
      a.shadowBlur === b.shadowBlur &&
      (a.shadowBlur === 0 || a.shadowColor === b.shadowColor);
    const texts = typed.fake.texts();
    expect(texts.length).toBeGreaterThan(100);
    for (const want of texts) {
      const [, x, y] = want.args as [string, number, number];
      const found = stripGlyphs.some(
        (glyph) => same(glyph.call, want) && glyph.x === Math.round(x) && Math.abs(glyph.y - y) <= 0.5,
      );
      expect(found).toBe(true);
    }
    // Strips hold whole columns; every glyph of theirs on the canvas is one
    // that typing draws too.
    for (const glyph of stripGlyphs.filter(({ y }) => y >= 1 && y <= 479)) {
      const found = texts.some(
        (want) => same(glyph.call, want) && Math.abs(glyph.y - (want.args[2] as number)) <= 0.5,
      );
      expect(found).toBe(true);
    }

    // Strips are drawn once, not once per frame.
    const made = surfaces.length;
    copiedSaver.render(0.016);
    expect(surfaces.length).toBe(made);
  });
});
