import { describe, expect, it } from 'vitest';
import type { SaverParam } from '../lib/types';
import {
  controlKind,
  countsAsTrue,
  engineBadgeText,
  formatSliderValue,
  shownValue,
  sliderStep,
  withParamValue,
} from './params';

const speed: SaverParam = { id: 'speed', label: 'Speed', type: 'range', default: 1.5, min: 0, max: 3, step: 0.1 };
const glow: SaverParam = { id: 'glow', label: 'Glow', type: 'boolean', default: true };

describe('shown parameter value', () => {
  it.each([
    { values: { speed: 2 }, param: speed, shown: 2 },
    { values: { speed: 0 }, param: speed, shown: 0 },
    { values: { glow: false }, param: glow, shown: false },
    { values: { speed: '' }, param: speed, shown: '' },
    { values: { speed: null }, param: speed, shown: 1.5 },
    { values: {}, param: speed, shown: 1.5 },
    { values: null, param: glow, shown: true },
    { values: undefined, param: glow, shown: true },
  ])('$values for $param.id shows $shown', ({ values, param, shown }) => {
    expect(shownValue(param, values as never)).toBe(shown);
  });
});

describe('slider', () => {
  it.each([
    { value: 3, text: '3' },
    { value: 0, text: '0' },
    { value: -20, text: '-20' },
    { value: 0.5, text: '0.50' },
    { value: 1.005, text: '1.00' },
    { value: 0.1 + 0.2, text: '0.30' },
    { value: '0.333', text: '0.333' },
  ])('$value reads $text', ({ value, text }) => {
    expect(formatSliderValue(value)).toBe(text);
  });

  it.each([
    { step: 0.1, expected: 0.1 },
    { step: 0, expected: 1 },
    { step: undefined, expected: 1 },
    { step: -2, expected: 1 },
  ])('step $step moves by $expected', ({ step, expected }) => {
    expect(sliderStep({ ...speed, step })).toBe(expected);
  });
});

describe('parameter edits', () => {
  it('keeps every other stored key, including ones the saver no longer has', () => {
    const values = { speed: 2, glow: false, retired: 'x' };
    const next = withParamValue(values, 'speed', 2.5);
    expect(next).toEqual({ speed: 2.5, glow: false, retired: 'x' });
    expect(values.speed).toBe(2);
  });

  it('starts from an empty object when nothing is stored', () => {
    expect(withParamValue(null, 'glow', true)).toEqual({ glow: true });
  });
});

describe('controls and badges', () => {
  it.each([
    ['range', 'range'],
    ['select', 'select'],
    ['boolean', 'boolean'],
    ['color', 'color'],
    ['string', 'text'],
    ['file', 'text'],
  ])('type %s gets a %s control', (type, kind) => {
    expect(controlKind({ ...speed, type } as SaverParam)).toBe(kind);
  });

  it.each([
    [true, true],
    [1, true],
    ['on', true],
    [false, false],
    [0, false],
    ['', false],
  ])('%j counts as %s', (value, expected) => {
    expect(countsAsTrue(value)).toBe(expected);
  });

  it('names the engine', () => {
    expect(engineBadgeText('native')).toBe('Native Wayland WebGL2/Canvas');
    expect(engineBadgeText('xscreensaver')).toBe('XScreenSaver XML Bridge');
  });
});
