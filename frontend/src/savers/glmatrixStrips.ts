// The rain's columns kept as pictures. A column's glyphs keep their places
// and opacities relative to its head (they depend on the glyph's index, the
// column's length and depth, none of which change while it falls), so each
// column is drawn once into a strip of its own and the frame copies the
// strips. Only a glyph that changed is drawn again, clipped to its own
// area; the glyphs overlapping that area are drawn again in the same order
// inside the clip, so the strip stays exactly what a full drawing would give.
// Copying ~200 strips costs far less than typing ~4000 glyphs one call each
// (software rendering pays most per call, and far more for each glow).
//
// The strip is copied at whole pixels: a glyph lands at most half a pixel
// from where typing it would put it.

import type { SurfaceFactory } from './offscreen';

export interface StripPalette {
  head: string;
  bright: string;
  dim: string;
}

// What every strip depends on besides its own column; a change of any of
// them draws every strip anew.
export interface StripLook {
  glyphs: readonly string[];
  palette: StripPalette;
  fog: boolean;
  fontFamilies: string;
}

export function stripLookChanged(built: StripLook | null, wanted: StripLook): boolean {
  if (built === null) return true;
  return (
    built.glyphs !== wanted.glyphs ||
    built.fog !== wanted.fog ||
    built.fontFamilies !== wanted.fontFamilies ||
    built.palette.head !== wanted.palette.head ||
    built.palette.bright !== wanted.palette.bright ||
    built.palette.dim !== wanted.palette.dim
  );
}

export const HEAD_LOOK = 0;
export const BRIGHT_LOOK = 1;
export const DIM_LOOK = 2;

export function glyphFontSize(z: number): number {
  return Math.max(10, Math.round(16 * z));
}

export function glyphStrength(k: number, length: number, z: number, fog: boolean): number {
  return (1 - k / length) * (fog ? Math.min(1, z * 0.95) : 1);
}

// The drawing opacity: the strength, kept visible and at most opaque.
export function glyphOpacity(k: number, length: number, z: number, fog: boolean): number {
  return Math.min(1, Math.max(0.06, glyphStrength(k, length, z, fog)));
}

export function lookOfGlyph(k: number): number {
  return k === 0 ? HEAD_LOOK : k <= 2 ? BRIGHT_LOOK : DIM_LOOK;
}

export function glowBlurOf(look: number, z: number): number {
  return look === HEAD_LOOK ? 12 * z : look === BRIGHT_LOOK ? 6 * z : 0;
}

// A canvas shadow reaches about three standard deviations (blur / 2) out;
// two more pixels hold the glyph's smoothed edge.
export function glowPad(blur: number): number {
  return Math.ceil(blur * 1.5) + 2;
}

export interface StripLayout {
  fontSize: number;
  step: number;
  length: number;
  width: number;
  height: number;
  // Where glyph 0's text origin (left end, baseline) sits in the strip;
  // glyph k's baseline is originY - k * step.
  originX: number;
  originY: number;
  // How far a glyph's ink reaches above and below its baseline.
  ascent: number;
  descent: number;
}

// `advance` is the widest glyph of the set at this font size.
export function stripLayout(fontSize: number, z: number, length: number, advance: number): StripLayout {
  const step = fontSize * 1.05;
  const ascent = Math.ceil(fontSize * 1.1) + 1;
  const descent = Math.ceil(fontSize * 0.35) + 1;
  const headPad = glowPad(glowBlurOf(HEAD_LOOK, z));
  const top = ascent + glowPad(glowBlurOf(lookOfGlyph(length - 1), z));
  const originY = Math.ceil(top + (length - 1) * step);
  return {
    fontSize,
    step,
    length,
    width: Math.ceil(advance) + headPad * 2,
    height: originY + descent + headPad,
    originX: headPad,
    originY,
    ascent,
    descent,
  };
}

// The rows glyph k (with its glow) can touch.
export function glyphExtent(layout: StripLayout, z: number, k: number): [number, number] {
  const baseline = layout.originY - k * layout.step;
  const pad = glowPad(glowBlurOf(lookOfGlyph(k), z));
  return [Math.floor(baseline - layout.ascent - pad), Math.ceil(baseline + layout.descent + pad)];
}

// To draw glyph k again: the rows to clear, and the glyphs (first to last,
// inclusive) that reach into them and so are drawn again inside them.
export function redrawRegion(layout: StripLayout, z: number, k: number): { top: number; bottom: number; first: number; last: number } {
  const [top, bottom] = glyphExtent(layout, z, k);
  let first = k;
  while (first > 0 && glyphExtent(layout, z, first - 1)[0] < bottom) first -= 1;
  let last = k;
  while (last < layout.length - 1 && glyphExtent(layout, z, last + 1)[1] > top) last += 1;
  return { top, bottom, first, last };
}

export interface StripColumn {
  z: number;
  length: number;
  slots: Uint8Array;
}

type Surface = ReturnType<SurfaceFactory>;
type Context = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

interface Strip {
  surface: Surface;
  ctx: Context;
  layout: StripLayout;
  // The glyph index drawn at each place, -1 before the first drawing.
  drawn: Int16Array;
}

// Above this many changed glyphs one full drawing is cheaper than clips.
const MAX_PARTIAL_REDRAWS = 4;


export class ColumnStrips {
  private look: StripLook | null = null;
  private columns: readonly StripColumn[] | null = null;
  private strips: (Strip | null)[] = [];
  private readonly advances = new Map<number, number>();
  private readonly changed: number[] = [];

  constructor(private readonly makeSurface: SurfaceFactory | null) {}

  get available(): boolean {
    return this.makeSurface !== null;
  }

  // Makes the strips serve these columns in this look; a new column list
  // (the rain was rebuilt) or a new look drops every strip.
  use(columns: readonly StripColumn[], look: StripLook): void {
    if (columns !== this.columns || stripLookChanged(this.look, look)) {
      if (this.look === null || look.glyphs !== this.look.glyphs || look.fontFamilies !== this.look.fontFamilies) {
        this.advances.clear();
      }
      this.columns = columns;
      this.look = { ...look, palette: { ...look.palette } };
      this.strips = columns.map(() => null);
    }
  }

  // Brings column `index`'s strip up to date and copies it with glyph 0's
  // text origin at (x, y), rounded to whole pixels. False, with nothing
  // drawn, when no strip can be made; the caller then types the column.
  draw(target: CanvasRenderingContext2D, index: number, x: number, y: number, canvasHeight: number): boolean {
    const column = this.columns?.[index];
    if (!column || !this.look) return false;
    let strip = this.strips[index];
    if (!strip) {
      strip = this.makeStrip(column);
      if (!strip) return false;
      this.strips[index] = strip;
    }
    const layout = strip.layout;
    const left = Math.round(x) - layout.originX;
    const top = Math.round(y) - layout.originY;
    if (top >= canvasHeight || top + layout.height <= 0) return true;
    this.refresh(strip, column);
    target.drawImage(strip.surface, left, top);
    return true;
  }

  private makeStrip(column: StripColumn): Strip | null {
    if (!this.makeSurface || !this.look) return null;
    const fontSize = glyphFontSize(column.z);
    const advance = this.advanceAt(fontSize);
    if (advance === null) return null;
    const layout = stripLayout(fontSize, column.z, column.length, advance);
    const surface = this.makeSurface(layout.width, layout.height);
    const ctx = surface.getContext('2d');
    if (!ctx) return null;
    ctx.font = this.fontAt(fontSize);
    ctx.shadowColor = this.look.palette.bright;
    return { surface, ctx, layout, drawn: new Int16Array(column.length).fill(-1) };
  }

  private fontAt(fontSize: number): string {
    return `bold ${fontSize}px ${this.look!.fontFamilies}`;
  }

  private advanceAt(fontSize: number): number | null {
    let advance = this.advances.get(fontSize);
    if (advance === undefined) {
      const probe = this.makeSurface!(1, 1).getContext('2d');
      if (!probe) return null;
      probe.font = this.fontAt(fontSize);
      advance = 1;
      for (const glyph of this.look!.glyphs) advance = Math.max(advance, probe.measureText(glyph).width);
      this.advances.set(fontSize, advance);
    }
    return advance;
  }

  private refresh(strip: Strip, column: StripColumn): void {
    const glyphCount = this.look!.glyphs.length;
    const changed = this.changed;
    changed.length = 0;
    for (let k = 0; k < column.length; k += 1) {
      const glyph = column.slots[k % column.slots.length] % glyphCount;
      if (strip.drawn[k] !== glyph) {
        strip.drawn[k] = glyph;
        changed.push(k);
      }
    }
    if (changed.length === 0) return;
    const { ctx, layout } = strip;
    if (changed.length > MAX_PARTIAL_REDRAWS) {
      ctx.clearRect(0, 0, layout.width, layout.height);
      this.drawGlyphs(strip, column.z, 0, column.length - 1);
      return;
    }
    for (const k of changed) {
      const region = redrawRegion(layout, column.z, k);
      ctx.save();
      ctx.beginPath();
      ctx.rect(0, region.top, layout.width, region.bottom - region.top);
      ctx.clip();
      ctx.clearRect(0, region.top, layout.width, region.bottom - region.top);
      this.drawGlyphs(strip, column.z, region.first, region.last);
      ctx.restore();
    }
  }

  // Draws glyphs first..last in order, each in its look and opacity.
  private drawGlyphs(strip: Strip, z: number, first: number, last: number): void {
    const { ctx, layout, drawn } = strip;
    const { palette, glyphs, fog } = this.look!;
    let look = -1;
    for (let k = first; k <= last; k += 1) {
      const wanted = lookOfGlyph(k);
      if (wanted !== look) {
        look = wanted;
        ctx.fillStyle = look === HEAD_LOOK ? palette.head : look === BRIGHT_LOOK ? palette.bright : palette.dim;
        ctx.shadowBlur = glowBlurOf(look, z);
      }
      ctx.globalAlpha = glyphOpacity(k, layout.length, z, fog);
      ctx.fillText(glyphs[drawn[k]], layout.originX, layout.originY - k * layout.step);
    }
    ctx.globalAlpha = 1;
    ctx.shadowBlur = 0;
  }
}
