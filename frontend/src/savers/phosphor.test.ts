import { describe, expect, it } from 'vitest';
import {
  BUILTIN_LINES,
  createPhosphor,
  createTerminalState,
  maxFinishedLines,
  phosphorFontSize,
  phosphorTube,
  sourceLines,
  typeFrame,
} from './phosphor';
import { fakeCanvas } from './testing/fakeContext';

function runFor(seconds: number, cps: number, lines: readonly string[], maxLines = 100, dt = 0.01) {
  const state = createTerminalState();
  const steps = Math.round(seconds / dt);
  for (let i = 0; i < steps; i += 1) typeFrame(state, dt, cps, lines, maxLines);
  return state;
}

describe('phosphor typing', () => {
  it('takes (L + 8) / cps seconds per line', () => {
    const line = 'x'.repeat(52);
    // 120 cps: 0.5 s for the line; frames of 1/120 s land on it exactly.
    expect(runFor(0.49, 120, [line], 100, 1 / 120).finished).toHaveLength(0);
    expect(runFor(0.5, 120, [line], 100, 1 / 120).finished).toEqual([line]);
  });

  it('types the built-in lines in turn when there is no feed at all', () => {
    expect(sourceLines({})).toBe(BUILTIN_LINES);
    expect(sourceLines({ feed: null })).toBe(BUILTIN_LINES);
    const perCycle = BUILTIN_LINES.reduce((sum, line) => sum + line.length + 8, 0);
    const state = runFor(perCycle / 100 + 0.05, 100, sourceLines({}));
    expect(state.finished).toEqual([...BUILTIN_LINES]);
  });

  it('finishes an empty line every 8 / cps seconds with an empty feed', () => {
    expect(sourceLines({ feed: [] })).toEqual([]);
    const state = runFor(1.0, 80, [], 100, 1 / 80);
    expect(state.finished).toHaveLength(10);
    expect(state.finished.every((line) => line === '')).toBe(true);
  });

  it('keeps at most the lines that fit, dropping the oldest', () => {
    expect(maxFinishedLines(1080, 16)).toBe(43);
    expect(maxFinishedLines(200, 16)).toBe(8);
    const state = runFor(3, 100, ['a', 'b', 'c'], 4, 0.01);
    expect(state.finished).toHaveLength(4);
    const next = state.finished.at(-1);
    expect(['a', 'b', 'c']).toContain(next);
  });

  it.each([
    [{ phosphor: 'p3' }, '#ffb000'],
    [{ phosphor: 'p11' }, '#38bdf8'],
    [{ phosphor: 'zz' }, '#33ff66'],
    [{ phosphorColor: 'amber' }, '#ffb000'],
    [{ phosphorColor: 'white' }, '#e2e8f0'],
    [{ phosphor: 'p4', phosphorColor: 'amber' }, '#e2e8f0'],
    [{}, '#33ff66'],
  ])('tube of %j writes in %s', (params, colour) => {
    expect(phosphorTube(params).text).toBe(colour);
  });

  it('sizes text by fontSize, else by the catalogue scale', () => {
    expect(phosphorFontSize({ fontSize: 20, fontScale: 2 })).toBe(20);
    expect(phosphorFontSize({ fontScale: 1.5 })).toBe(24);
    expect(phosphorFontSize({})).toBe(16);
  });
});

describe('phosphor drawing', () => {
  it('draws the typed part of the line with a block cursor below the finished lines', () => {
    const { canvas, fake } = fakeCanvas(800, 600);
    const saver = createPhosphor(canvas, () => ({ cps: 100 }), () => ({ feed: ['first line', 'second'] }), null);
    for (let i = 0; i < 18; i += 1) saver.render(0.01);
    fake.reset();
    saver.render(0.03);
    const texts = fake.texts();
    expect(texts.map((call) => call.args[0])).toEqual(['first line', 'sec\u2588']);
    expect(texts[1].args[2]).toBeCloseTo(56 + 16 * 1.45, 6);
    for (const call of texts) {
      expect(call.fillStyle).toBe('#33ff66');
      expect(call.shadowBlur).toBe(10);
    }
    expect(fake.calls.filter((call) => call.method === 'rect')).toHaveLength(200);
  });
});
