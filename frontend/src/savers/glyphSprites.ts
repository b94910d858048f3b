// Pre-rendered glyphs for text savers. Drawing a glyph with a canvas shadow
// blurs it anew on every call, which software rendering cannot afford a few
// hundred times per frame; a sprite holds the glyph with its glow already
// applied and is copied with drawImage instead. The picture is the same: the
// same font, colours and glow radius, only computed once.

export type SurfaceFactory = (width: number, height: number) => CanvasImageSource & {
  getContext(kind: '2d'): CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
  width: number;
  height: number;
};

export function defaultSurfaceFactory(): SurfaceFactory | null {
  if (typeof OffscreenCanvas !== 'undefined') {
    return (width, height) => new OffscreenCanvas(width, height) as unknown as ReturnType<SurfaceFactory>;
  }
  if (typeof document !== 'undefined') {
    return (width, height) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      return canvas as unknown as ReturnType<SurfaceFactory>;
    };
  }
  return null;
}

export interface GlyphStyle {
  font: string;
  fontSize: number;
  fill: string;
  glowColor: string;
  glowBlur: number;
}

// One row-wrapped sheet of every glyph of a set in one style.
export class GlyphSheet {
  readonly cellWidth: number;
  readonly cellHeight: number;
  readonly pad: number;
  readonly ascent: number;
  private readonly perRow: number;

  private constructor(
    readonly surface: CanvasImageSource,
    cellWidth: number,
    cellHeight: number,
    pad: number,
    ascent: number,
    perRow: number,
  ) {
    this.cellWidth = cellWidth;
    this.cellHeight = cellHeight;
    this.pad = pad;
    this.ascent = ascent;
    this.perRow = perRow;
  }

  static build(glyphs: readonly string[], style: GlyphStyle, makeSurface: SurfaceFactory): GlyphSheet | null {
    const probe = makeSurface(1, 1).getContext('2d');
    if (!probe) return null;
    probe.font = style.font;
    let widest = 0;
    for (const glyph of glyphs) widest = Math.max(widest, probe.measureText(glyph).width);
    // A canvas shadow reaches about three standard deviations (blur / 2) out.
    const pad = Math.ceil(style.glowBlur * 1.5) + 2;
    const ascent = Math.ceil(style.fontSize * 1.05);
    const cellWidth = Math.ceil(widest) + pad * 2;
    const cellHeight = Math.ceil(style.fontSize * 1.35) + pad * 2;
    const perRow = Math.max(1, Math.min(glyphs.length, Math.floor(4096 / cellWidth)));
    const rows = Math.ceil(glyphs.length / perRow);
    const surface = makeSurface(cellWidth * perRow, cellHeight * rows);
    const ctx = surface.getContext('2d');
    if (!ctx) return null;
    ctx.font = style.font;
    ctx.fillStyle = style.fill;
    if (style.glowBlur > 0) {
      ctx.shadowColor = style.glowColor;
      ctx.shadowBlur = style.glowBlur;
    }
    glyphs.forEach((glyph, index) => {
      const column = index % perRow;
      const row = Math.floor(index / perRow);
      ctx.fillText(glyph, column * cellWidth + pad, row * cellHeight + pad + ascent);
    });
    return new GlyphSheet(surface, cellWidth, cellHeight, pad, ascent, perRow);
  }

  // Draws glyph `index` as fillText would with its left end at x and its
  // baseline at y.
  draw(ctx: CanvasRenderingContext2D, index: number, x: number, y: number): void {
    const sx = (index % this.perRow) * this.cellWidth;
    const sy = Math.floor(index / this.perRow) * this.cellHeight;
    ctx.drawImage(
      this.surface,
      sx,
      sy,
      this.cellWidth,
      this.cellHeight,
      x - this.pad,
      y - this.pad - this.ascent,
      this.cellWidth,
      this.cellHeight,
    );
  }
}

// Sheets by key, built on first use. A failed build is remembered so the
// caller falls back to plain text drawing without retrying every frame.
export class GlyphSheetCache {
  private readonly sheets = new Map<string, GlyphSheet | null>();

  constructor(private readonly makeSurface: SurfaceFactory | null) {}

  get(key: string, glyphs: readonly string[], style: GlyphStyle): GlyphSheet | null {
    let sheet = this.sheets.get(key);
    if (sheet === undefined) {
      sheet = this.makeSurface ? GlyphSheet.build(glyphs, style, this.makeSurface) : null;
      this.sheets.set(key, sheet);
    }
    return sheet;
  }

  clear(): void {
    this.sheets.clear();
  }
}
