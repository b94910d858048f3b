import { describe, expect, it } from 'vitest';
import { advanceOffset, crawlLines, createStarwars, horizonY, LINE_SPACING, placeCrawl, visibleStarCount } from './starwars';
import { fakeCanvas, seededRandom } from './testing/fakeContext';

describe('starwars crawl', () => {
  it.each([
    [1000, 280],
    [280, 280],
    [260, 260],
    [99.9, 99],
    [10, 40],
  ])('stars %s draws %s', (stars, drawn) => {
    expect(visibleStarCount(stars)).toBe(drawn);
  });

  it('follows the lore with a telemetry heading and the feed', () => {
    const lines = crawlLines(['load 0.5', 'mem 40%']);
    expect(lines).toHaveLength(22);
    expect(lines[0]).toBe('EPISODE VII');
    expect(lines[10]).toMatch(/^managed to bridge .*'s? iconic$/);
    expect(lines.slice(18)).toEqual(['', '--- SYSTEM TELEMETRY ---', 'load 0.5', 'mem 40%']);
    expect(crawlLines(undefined)).toHaveLength(20);
  });

  it('starts again from the bottom once the offset passes the whole crawl', () => {
    const height = 1000;
    const end = 20 * LINE_SPACING + 0.9 * height;
    expect(advanceOffset(end - 1, 1 / 36, 1, 20, height)).toBeCloseTo(end, 6);
    expect(advanceOffset(end, 0.01, 1, 20, height)).toBe(0);
    expect(advanceOffset(0, 0.5, 2, 20, height)).toBe(36);
  });

  it('places lines between the horizon and the bottom, smaller and fainter towards the horizon', () => {
    const height = 1000;
    const horizon = horizonY(height, 58);
    expect(horizon).toBeCloseTo(208, 6);
    const placements = placeCrawl(600, 20, height, 58);
    expect(placements.length).toBeGreaterThan(3);
    for (const placement of placements) {
      expect(placement.y).toBeGreaterThanOrEqual(horizon);
      expect(placement.y).toBeLessThanOrEqual(height * 1.02 + 1e-9);
      expect(placement.fontSize).toBeGreaterThanOrEqual(8);
      expect(placement.alpha).toBeGreaterThan(0.02);
      expect(placement.alpha).toBeLessThanOrEqual(1);
    }
    // Earlier lines are further up the plane: higher on screen and smaller.
    for (let i = 1; i < placements.length; i += 1) {
      expect(placements[i].y).toBeGreaterThan(placements[i - 1].y);
      expect(placements[i].fontSize).toBeGreaterThanOrEqual(placements[i - 1].fontSize);
    }
  });

  it('fades a line in at the bottom edge', () => {
    const height = 1000;
    // Offset 0: line 0 sits at the very bottom (position 1020): invisible.
    expect(placeCrawl(0, 1, height, 58)).toEqual([]);
    const entering = placeCrawl(60, 1, height, 58)[0];
    // Position 960 is past 0.92 H: opacity (1020 - 960) / 100.
    expect(entering.alpha).toBeCloseTo(0.6, 6);
  });

  it('draws the chosen stars and the text in its colour, centred', () => {
    const { canvas, fake } = fakeCanvas(800, 600);
    const saver = createStarwars(canvas, () => ({ stars: 1000, color: '#00ff00' }), () => ({ feed: [] }), seededRandom(2));
    for (let i = 0; i < 200; i += 1) saver.render(0.08);
    fake.reset();
    saver.render(0.016);
    const stars = fake.calls.filter((call) => call.method === 'arc');
    expect(stars.length).toBeLessThanOrEqual(280);
    expect(stars.length).toBeGreaterThan(200);
    const texts = fake.texts();
    expect(texts.length).toBeGreaterThan(0);
    for (const call of texts) {
      expect(call.fillStyle).toBe('#00ff00');
      expect(call.textAlign).toBe('center');
      expect(call.args[1]).toBe(400);
    }
  });
});
