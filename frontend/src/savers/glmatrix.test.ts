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
import { createFakeContext, fakeCanvas, seededRandom } from './testing/fakeContext';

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

  it('copies glowing glyphs from pre-blurred sprites at whole pixels and types the rest', () => {
    const spriteContexts: ReturnType<typeof createFakeContext>[] = [];
    const makeSurface = (width: number, height: number) => {
      const fake = createFakeContext();
      spriteContexts.push(fake);
      return { width, height, getContext: () => fake.context } as never;
    };
    const { canvas, fake } = fakeCanvas(640, 480);
    const saver = createGlmatrix(canvas, () => ({ mode: 'cyan' }), () => ({}), seededRandom(5), makeSurface);
    saver.render(0.016);
    const copies = fake.calls.filter((call) => call.method === 'drawImage');
    expect(copies.length).toBeGreaterThan(0);
    for (const copy of copies) {
      expect(Number.isInteger(copy.args[1])).toBe(true);
      expect(Number.isInteger(copy.args[2])).toBe(true);
    }
    const texts = fake.texts();
    expect(texts.length).toBeGreaterThan(copies.length);
    for (const call of texts) {
      expect(call.fillStyle).toBe('#005f73');
      expect(call.shadowBlur).toBe(0);
    }
    const spriteTexts = spriteContexts.flatMap((sprite) => sprite.texts());
    expect(new Set(spriteTexts.map((call) => call.fillStyle))).toEqual(new Set(['#e0fbfc', '#00f5d4']));
    for (const call of spriteTexts) {
      expect(call.shadowColor).toBe('#00f5d4');
      expect(call.shadowBlur).toBeGreaterThan(0);
    }
    // A sprite is built once per glyph and style, not once per frame.
    const built = spriteContexts.length;
    saver.render(0.016);
    expect(spriteContexts.length - built).toBeLessThan(built / 4);
  });
});
