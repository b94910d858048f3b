// GLMatrix: falling glyph rain with depth, fog, waves and a slow sway. The
// fallback saver of the whole system.

import { hasValue, readChoice, readNumber, readSwitchOn } from '../host/params';
import type { ParamsGetter, SaverObject, SaverParams, TelemetryGetter } from '../host/types';
import {
  BRIGHT_LOOK,
  ColumnStrips,
  glowBlurOf,
  glyphFontSize,
  glyphOpacity,
  HEAD_LOOK,
  lookOfGlyph,
} from './glmatrixStrips';
import { elementSurfaceFactory, type SurfaceFactory } from './offscreen';

export const SLOTS_PER_COLUMN = 34;
const COLUMN_SPACING = 18;
const MIN_COLUMNS = 12;
const REBUILD_SLACK = 15;
const FONT_FAMILIES = '"JetBrains Mono", "Fira Code", monospace';

const KATAKANA = Array.from({ length: 0xff9d - 0xff71 + 1 }, (_, i) => String.fromCharCode(0xff71 + i));
export const MATRIX_GLYPHS: readonly string[] = [
  ...KATAKANA,
  ...'0123456789ABCDEF',
  'Z', ':', '\u30fb', '.', '"', '=', '*', '+', '-', '<', '>', '\u00a6', '\uff5c',
];

const GLYPH_SETS: Record<string, readonly string[]> = {
  dna: Array.from('ACGTacgt≡=-:'),
  binary: ['0', '1'],
  hex: Array.from('0123456789ABCDEF'),
};

export interface Palette {
  name: string;
  head: string;
  bright: string;
  dim: string;
}

const PALETTES: Record<string, Palette> = {
  amber: { name: 'amber', head: '#fff3c4', bright: '#ffb703', dim: '#7a4900' },
  cyan: { name: 'cyan', head: '#e0fbfc', bright: '#00f5d4', dim: '#005f73' },
};
const GREEN_PALETTE: Palette = { name: 'green', head: '#e9ffe9', bright: '#22ff55', dim: '#065a1d' };
// Only reachable through the catalogue's palette choice (see paletteFor).
const RED_PALETTE: Palette = { name: 'red', head: '#ffe4e6', bright: '#ff2d55', dim: '#6b0a1e' };

export function glyphSetFor(mode: string): { name: string; glyphs: readonly string[] } {
  const glyphs = Object.hasOwn(GLYPH_SETS, mode) ? GLYPH_SETS[mode] : null;
  return glyphs ? { name: mode, glyphs } : { name: 'matrix', glyphs: MATRIX_GLYPHS };
}

export function paletteFor(mode: string): Palette {
  return Object.hasOwn(PALETTES, mode) ? PALETTES[mode] : GREEN_PALETTE;
}

// The catalogue offers the palette as `colorMode` (the panel shows it); it
// applies when no `mode` is stored, and adds its crimson choice.
export function matrixLook(params: SaverParams): { glyphSet: ReturnType<typeof glyphSetFor>; palette: Palette } {
  if (hasValue(params, 'mode')) {
    const mode = readChoice(params, 'mode', 'matrix');
    return { glyphSet: glyphSetFor(mode), palette: paletteFor(mode) };
  }
  const colorMode = readChoice(params, 'colorMode', 'matrix');
  return {
    glyphSet: glyphSetFor('matrix'),
    palette: colorMode === 'red' ? RED_PALETTE : paletteFor(colorMode),
  };
}

export interface MatrixColumn {
  x: number;
  y: number;
  z: number;
  speed: number;
  length: number;
  slots: Uint8Array;
}

export interface MatrixState {
  columns: MatrixColumn[];
  builtWidth: number;
  builtHeight: number;
  phase: number;
}

export function createMatrixState(): MatrixState {
  return { columns: [], builtWidth: -1, builtHeight: -1, phase: 0 };
}

// The column count the density asks for, before the minimum applies.
export function wantedColumns(width: number, density: number): number {
  return Math.floor(((width / COLUMN_SPACING) * density) / 40);
}

export function columnCount(width: number, density: number): number {
  return Math.max(MIN_COLUMNS, wantedColumns(width, density));
}

// Columns are rebuilt on the first frame, on any size change, and when the
// density moved the wanted count more than 15 columns away; small density
// edits keep the rain as it is.
export function needsRebuild(state: MatrixState, width: number, height: number, density: number): boolean {
  if (state.columns.length === 0) return true;
  if (width !== state.builtWidth || height !== state.builtHeight) return true;
  return Math.abs(state.columns.length - wantedColumns(width, density)) > REBUILD_SLACK;
}

export function buildColumns(width: number, height: number, count: number, random: () => number): MatrixColumn[] {
  const columns: MatrixColumn[] = [];
  for (let f = 0; f < count; f += 1) {
    const z = 0.35 + random() * 0.95;
    const slots = new Uint8Array(SLOTS_PER_COLUMN);
    const column: MatrixColumn = {
      x: (f / count) * width + (random() - 0.5) * 14,
      y: random() * height,
      z,
      speed: (1.8 + random() * 3.4) * z,
      length: Math.floor(10 + random() * 22),
      slots,
    };
    for (let s = 0; s < SLOTS_PER_COLUMN; s += 1) slots[s] = Math.floor(random() * MATRIX_GLYPHS.length);
    columns.push(column);
  }
  columns.sort((a, b) => a.z - b.z);
  return columns;
}

export function rebuild(state: MatrixState, width: number, height: number, density: number, random: () => number): void {
  state.columns = buildColumns(width, height, columnCount(width, density), random);
  state.builtWidth = width;
  state.builtHeight = height;
}

// Moves one column by one frame: fall, wrap at the bottom, and now and then
// swap a glyph.
export function advanceColumn(
  column: MatrixColumn,
  dt: number,
  speed: number,
  width: number,
  height: number,
  glyphCount: number,
  random: () => number,
): void {
  column.y += column.speed * speed * (dt * 60);
  if (column.y - column.length * 18 * column.z > height + 40) {
    column.y = -20;
    column.x = random() * width;
  }
  if (random() < 0.18) {
    const slot = Math.floor(random() * SLOTS_PER_COLUMN);
    column.slots[slot] = Math.floor(random() * glyphCount);
  }
}

export { glyphFontSize, glyphOpacity, glyphStrength, lookOfGlyph } from './glmatrixStrips';

export function createGlmatrix(
  canvas: HTMLCanvasElement,
  getParams: ParamsGetter,
  _getTelemetry: TelemetryGetter,
  random: () => number = Math.random,
  makeSurface: SurfaceFactory | null = elementSurfaceFactory(),
): SaverObject {
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  const state = createMatrixState();
  const strips = new ColumnStrips(makeSurface);

  // Without offscreen surfaces the glyphs are typed; canvas style changes
  // cost more than the glyphs themselves, so the style changes only where
  // the look changes.
  function typeColumn(column: MatrixColumn, glyphs: readonly string[], palette: Palette, fog: boolean, x: number, size: number, height: number): void {
    const step = size * 1.05;
    let look = -1;
    for (let k = 0; k < column.length; k += 1) {
      const y = column.y - k * step;
      if (y < -size || y > height + size) continue;
      const wanted = lookOfGlyph(k);
      if (wanted !== look) {
        look = wanted;
        ctx.fillStyle = look === HEAD_LOOK ? palette.head : look === BRIGHT_LOOK ? palette.bright : palette.dim;
        ctx.shadowBlur = glowBlurOf(look, column.z);
      }
      ctx.globalAlpha = glyphOpacity(k, column.length, column.z, fog);
      ctx.fillText(glyphs[column.slots[k % SLOTS_PER_COLUMN] % glyphs.length], x, y);
    }
    ctx.shadowBlur = 0;
  }

  return {
    render(dt: number) {
      const params = getParams();
      const width = canvas.width;
      const height = canvas.height;
      const speed = readNumber(params, 'speed', 1.2);
      const density = readNumber(params, 'density', 45);
      const fog = readSwitchOn(params, 'fog');
      const waves = readSwitchOn(params, 'waves');
      // The catalogue's "3D Camera Sway & Depth" switch stands in for the sway
      // switch when that one is not stored.
      const rotate = hasValue(params, 'rotate') ? readSwitchOn(params, 'rotate') : readSwitchOn(params, 'mode3d');
      if (needsRebuild(state, width, height, density)) rebuild(state, width, height, density, random);
      const { glyphSet, palette } = matrixLook(params);
      const glyphs = glyphSet.glyphs;
      strips.use(state.columns, { glyphs, palette, fog, fontFamilies: FONT_FAMILIES });

      ctx.globalAlpha = 1;
      ctx.shadowBlur = 0;
      ctx.fillStyle = 'rgba(0, 4, 2, 0.24)';
      ctx.fillRect(0, 0, width, height);

      state.phase += dt * speed * 1.6;
      const sway = rotate ? Math.sin(state.phase * 0.45) * 28 : 0;
      let currentSize = 0;
      ctx.shadowColor = palette.bright;

      state.columns.forEach((column, index) => {
        advanceColumn(column, dt, speed, width, height, glyphs.length, random);
        const size = glyphFontSize(column.z);
        const wave = waves ? Math.sin(state.phase + column.x * 0.012) * 8 * column.z : 0;
        const x = column.x + sway * (column.z - 0.5) + wave;
        if (strips.available && strips.draw(ctx, index, x, column.y, height)) return;
        if (size !== currentSize) {
          ctx.font = `bold ${size}px ${FONT_FAMILIES}`;
          currentSize = size;
        }
        typeColumn(column, glyphs, palette, fog, x, size, height);
      });
      ctx.globalAlpha = 1;
      ctx.shadowBlur = 0;
    },
  };
}
