import { describe, expect, it } from 'vitest';
import { readChoice, readNumber, readSwitchOff, readSwitchOn } from './params';

describe('parameter reading rules', () => {
  it.each([
    [{ speed: 2.5 }, 2.5],
    [{ speed: '0.5' }, 0.5],
    [{ speed: 0 }, 0],
    [{}, 1.2],
    [{ speed: null }, 1.2],
    [{ speed: 'fast' }, 1.2],
    [{ speed: '  ' }, 1.2],
  ])('reads number from %j as %s', (params, expected) => {
    expect(readNumber(params, 'speed', 1.2)).toBe(expected);
  });

  it.each([
    [{ mode: 'hex' }, 'hex'],
    [{ mode: '' }, 'matrix'],
    [{ mode: null }, 'matrix'],
    [{}, 'matrix'],
  ])('reads choice from %j as %s', (params, expected) => {
    expect(readChoice(params, 'mode', 'matrix')).toBe(expected);
  });

  it.each([
    [{ fog: false }, false, false],
    [{ fog: 'false' }, true, true],
    [{ fog: 0 }, true, false],
    [{ fog: true }, true, true],
    [{ fog: '' }, true, false],
    [{ fog: 1 }, true, true],
    [{}, true, false],
    [{ fog: null }, true, false],
  ])('switch %j: on-by-default %s, off-by-default %s', (params, onByDefault, offByDefault) => {
    expect(readSwitchOn(params, 'fog')).toBe(onByDefault);
    expect(readSwitchOff(params, 'fog')).toBe(offByDefault);
  });

  it('tolerates a missing parameter object', () => {
    expect(readNumber(undefined, 'speed', 3)).toBe(3);
    expect(readChoice(null, 'mode', 'x')).toBe('x');
    expect(readSwitchOn(undefined, 'fog')).toBe(true);
  });
});
