// StarWars crawl: fixed lore and then the live telemetry feed, receding in
// perspective over a twinkling star field.

import { readChoice, readNumber } from '../host/params';
import type { ParamsGetter, SaverObject, TelemetryGetter } from '../host/types';

export const STAR_COUNT = 280;
export const LINE_SPACING = 42;
const SCROLL_PER_SECOND = 36;
const FONT_FAMILIES = '"Inter", "Liberation Sans", sans-serif';

export const CRAWL_LORE: readonly string[] = [
  'EPISODE VII',
  'THE WAYLAND AWAKENING',
  '',
  'It is a period of compositor transition.',
  'Rebel hackers, striking from a hidden',
  'wlr-layer-shell surface, have won their',
  'first victory against the legacy X11',
  'Server.',
  '',
  'During the battle, Lumenveil engineers',
  "managed to bridge Jamie Zawinski's iconic",
  'XScreenSaver collection directly onto',
  'Wayland outputs with hardware WebGL',
  'and PAM lock security.',
  '',
  'Across multi-monitor displays and desktop',
  'wallpaper layers, glowing phosphors and',
  '3D geometry once again guard the night...',
];

export function crawlLines(feed: readonly string[] | null | undefined): string[] {
  return [...CRAWL_LORE, '', '--- SYSTEM TELEMETRY ---', ...(feed ?? []).map((line) => String(line))];
}

export interface Star {
  x: number;
  y: number;
  radius: number;
  phase: number;
}

export function makeStars(random: () => number): Star[] {
  return Array.from({ length: STAR_COUNT }, () => ({
    x: random(),
    y: random(),
    radius: 0.5 + random() * 1.6,
    phase: random() * Math.PI * 2,
  }));
}

export function visibleStarCount(stars: number): number {
  return Math.min(STAR_COUNT, Math.max(40, Math.floor(stars)));
}

export function starAlpha(phase: number): string {
  return (0.4 + 0.55 * Math.sin(phase)).toFixed(2);
}

// Scrolls the crawl; once the last line has passed the horizon the crawl
// starts again from the bottom.
export function advanceOffset(offset: number, dt: number, speed: number, lineCount: number, height: number): number {
  const next = offset + dt * SCROLL_PER_SECOND * speed;
  return next > lineCount * LINE_SPACING + height * 0.9 ? 0 : next;
}

export interface CrawlPlacement {
  index: number;
  y: number;
  fontSize: number;
  alpha: number;
}

export function horizonY(height: number, tilt: number): number {
  return height * (0.14 + (75 - tilt) * 0.004);
}

// Where each visible crawl line lands on screen, its size and its opacity.
export function placeCrawl(offset: number, lineCount: number, height: number, tilt: number): CrawlPlacement[] {
  const horizon = horizonY(height, tilt);
  const bottom = height * 1.02;
  const depth = bottom - horizon;
  const placements: CrawlPlacement[] = [];
  for (let i = 0; i < lineCount; i += 1) {
    const position = bottom - offset + i * LINE_SPACING;
    if (position < horizon || position > bottom + 50) continue;
    const a = Math.max(0.02, (position - horizon) / depth);
    let alpha = Math.min(1, Math.pow(a, 0.85) * 1.35);
    if (position > height * 0.92) alpha *= (bottom - position) / (height * 0.1);
    if (alpha <= 0.02) continue;
    placements.push({
      index: i,
      y: horizon + Math.pow(a, 1.65) * depth,
      fontSize: Math.max(8, Math.round(34 * Math.pow(a, 1.35))),
      alpha: Math.min(1, Math.max(0, alpha)),
    });
  }
  return placements;
}

export function createStarwars(
  canvas: HTMLCanvasElement,
  getParams: ParamsGetter,
  getTelemetry: TelemetryGetter,
  random: () => number = Math.random,
): SaverObject {
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  const stars = makeStars(random);
  let offset = 0;

  return {
    render(dt: number) {
      const params = getParams();
      const width = canvas.width;
      const height = canvas.height;
      const speed = readNumber(params, 'speed', 1);
      const tilt = readNumber(params, 'tilt', 58);
      const starsShown = visibleStarCount(readNumber(params, 'stars', 260));
      const color = readChoice(params, 'color', '#ffd52c');

      ctx.globalAlpha = 1;
      ctx.fillStyle = '#020308';
      ctx.fillRect(0, 0, width, height);

      for (let s = 0; s < starsShown; s += 1) {
        const star = stars[s];
        star.phase += dt * 2.1;
        const alpha = starAlpha(star.phase);
        if (Number(alpha) < 0) continue;
        ctx.fillStyle = `rgba(225, 238, 255, ${alpha})`;
        ctx.beginPath();
        ctx.arc(star.x * width, star.y * height, star.radius, 0, Math.PI * 2);
        ctx.fill();
      }

      const lines = crawlLines(getTelemetry()?.feed);
      offset = advanceOffset(offset, dt, speed, lines.length, height);

      ctx.textAlign = 'center';
      ctx.fillStyle = color;
      let currentFont = '';
      for (const placement of placeCrawl(offset, lines.length, height, tilt)) {
        const text = lines[placement.index];
        if (text === '') continue;
        const font = `800 ${placement.fontSize}px ${FONT_FAMILIES}`;
        if (font !== currentFont) {
          ctx.font = font;
          currentFont = font;
        }
        ctx.globalAlpha = placement.alpha;
        ctx.fillText(text, width / 2, placement.y);
      }
      ctx.globalAlpha = 1;
      ctx.textAlign = 'left';
    },
  };
}
