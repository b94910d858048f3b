import { describe, expect, it } from 'vitest';
import { createGlmatrix } from './glmatrix';
import { registeredSaverIds, saverFactory } from './registry';
import { createStarwars } from './starwars';

describe('saver registry', () => {
  it('has an entry for every built-in saver', () => {
    expect(registeredSaverIds()).toHaveLength(23);
    expect(registeredSaverIds()[0]).toBe('glmatrix');
    expect(registeredSaverIds()).toContain('chessopenings');
  });

  it.each(['', 'nosuchsaver', 'xss_abstractile', 'constructor', '__proto__', 'toString'])(
    'shows glmatrix for the id %j',
    (id) => {
      expect(saverFactory(id)).toBe(createGlmatrix);
    },
  );

  it('finds a registered saver by its exact id', () => {
    expect(saverFactory('starwars')).toBe(createStarwars);
    expect(saverFactory('StarWars')).toBe(createGlmatrix);
  });
});
