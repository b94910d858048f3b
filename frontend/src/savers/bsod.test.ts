import { describe, expect, it } from 'vitest';
import { bsodChoice, createBsod, dumpPercent, screenFor } from './bsod';
import { fakeCanvas } from './testing/fakeContext';

describe('bsod screens', () => {
  it('cycles every four seconds when asked for less', () => {
    const seen = [0, 3.9, 4, 8, 12, 16, 20, 24].map((elapsed) => screenFor('cycle', elapsed, 2));
    expect(seen).toEqual(['win98', 'win98', 'nt4', 'linux', 'amiga', 'mac', 'temple', 'win98']);
    expect(screenFor('cycle', 14.9, 15)).toBe('win98');
    expect(screenFor('cycle', 15, 15)).toBe('nt4');
  });

  it.each([
    ['windows', 'win98'],
    ['solaris', 'win98'],
    ['nt4', 'nt4'],
    ['amiga', 'amiga'],
    ['temple', 'temple'],
  ])('shows %s as the %s screen', (os, screen) => {
    expect(screenFor(os, 100, 15)).toBe(screen);
  });

  it('counts the memory dump from 0 to 100 and starts again every 110/9 s', () => {
    expect([0, 1, 100 / 9, 105 / 9, 110 / 9 + 0.01].map(dumpPercent)).toEqual([0, 9, 100, 100, 0]);
  });

  it('takes the catalogue crash system when no screen is stored', () => {
    expect(bsodChoice({ osChoice: 'linux' })).toBe('linux');
    expect(bsodChoice({ os: 'mac', osChoice: 'linux' })).toBe('mac');
    expect(bsodChoice({})).toBe('cycle');
  });

  it('draws the win98 screen with the plain Windows title and scanlines', () => {
    const { canvas, fake } = fakeCanvas(800, 600);
    createBsod(canvas, () => ({ os: 'windows' }), () => ({})).render(0.016);
    expect(fake.calls[0]).toMatchObject({ method: 'fillRect', fillStyle: '#0000aa', args: [0, 0, 800, 600] });
    const title = fake.texts()[0];
    expect(title.args).toEqual(['Windows', 400, 600 * 0.22 - 2]);
    expect(title.fillStyle).toBe('#0000aa');
    expect(fake.calls.filter((call) => call.method === 'rect')).toHaveLength(150);
  });

  it('leaves the scanlines out with crtCurve off and shows the dump progress on nt4', () => {
    const { canvas, fake } = fakeCanvas(800, 600);
    const saver = createBsod(canvas, () => ({ os: 'nt4', crtCurve: false }), () => ({}));
    saver.render(0.08);
    fake.reset();
    for (let i = 0; i < 12; i += 1) saver.render(0.08);
    const texts = fake.texts().map((call) => call.args[0]);
    expect(texts).toContain('Windows NT 4.0');
    expect(texts.at(-1)).toBe(`Physical memory dump complete: ${dumpPercent(13 * 0.08)}%`);
    expect(fake.calls.some((call) => call.method === 'rect')).toBe(false);
  });
});
