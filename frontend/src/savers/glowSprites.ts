// Glowing glyphs drawn once and then copied. A canvas shadow blurs the glyph
// anew on every call, which software rendering pays for a few hundred times
// per frame; a small pre-blurred image copied at a whole-pixel position costs
// about a third of that and looks the same.

import type { SurfaceFactory } from './offscreen';

export interface GlowSprite {
  image: CanvasImageSource;
  // Where the glyph's text origin (left end, baseline) sits inside the image.
  originX: number;
  originY: number;
}

export interface GlowStyle {
  font: string;
  fontSize: number;
  fill: string;
  glowColor: string;
  glowBlur: number;
}

export class GlowSprites {
  private readonly sprites = new Map<string, GlowSprite | null>();

  constructor(private readonly makeSurface: SurfaceFactory | null) {}

  get available(): boolean {
    return this.makeSurface !== null;
  }

  get(glyph: string, style: GlowStyle): GlowSprite | null {
    const key = `${style.font}|${style.fill}|${style.glowColor}|${style.glowBlur}|${glyph}`;
    let sprite = this.sprites.get(key);
    if (sprite === undefined) {
      sprite = this.build(glyph, style);
      this.sprites.set(key, sprite);
    }
    return sprite;
  }

  clear(): void {
    this.sprites.clear();
  }

  private build(glyph: string, style: GlowStyle): GlowSprite | null {
    if (!this.makeSurface) return null;
    const probe = this.makeSurface(1, 1).getContext('2d');
    if (!probe) return null;
    probe.font = style.font;
    // A canvas shadow reaches about three standard deviations (blur / 2).
    const pad = Math.ceil(style.glowBlur * 1.5) + 2;
    const ascent = Math.ceil(style.fontSize * 1.05);
    const width = Math.ceil(probe.measureText(glyph).width) + pad * 2;
    const height = Math.ceil(style.fontSize * 1.35) + pad * 2;
    const surface = this.makeSurface(width, height);
    const ctx = surface.getContext('2d');
    if (!ctx) return null;
    ctx.font = style.font;
    ctx.fillStyle = style.fill;
    ctx.shadowColor = style.glowColor;
    ctx.shadowBlur = style.glowBlur;
    ctx.fillText(glyph, pad, pad + ascent);
    const image =
      typeof (surface as OffscreenCanvas).transferToImageBitmap === 'function'
        ? (surface as OffscreenCanvas).transferToImageBitmap()
        : surface;
    return { image, originX: pad, originY: pad + ascent };
  }
}
