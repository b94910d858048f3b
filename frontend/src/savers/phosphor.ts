// Phosphor terminal: types the telemetry feed line by line on a glowing
// tube.

import { hasValue, readChoice, readNumber } from '../host/params';
import type { ParamsGetter, SaverObject, SaverParams, Telemetry, TelemetryGetter } from '../host/types';
import { defaultSurfaceFactory, type SurfaceFactory } from './offscreen';

const FONT_FAMILIES = '"JetBrains Mono", "Fira Code", monospace';
const REST_CHARACTERS = 8;
const LEFT = 48;
const TOP_BASELINE = 56;
const CURSOR = '\u2588';
const GLOW_BLUR = 10;

export const BUILTIN_LINES: readonly string[] = [
  'LUMENVEIL WAYLAND P39 PHOSPHOR TERMINAL READY',
  'PROTOCOL: zwlr_layer_shell_v1 / ext_idle_notify_v1 / PAM',
  'RENDERER: Hardware Accelerated WebGL2 & Canvas2D',
];

export interface Tube {
  text: string;
  glow: string;
}

const TUBES: Record<string, Tube> = {
  p3: { text: '#ffb000', glow: '#ff8800' },
  p4: { text: '#e2e8f0', glow: '#94a3b8' },
  p11: { text: '#38bdf8', glow: '#0284c7' },
};
const P39: Tube = { text: '#33ff66', glow: '#10b981' };

export function tubeFor(phosphor: string): Tube {
  return Object.hasOwn(TUBES, phosphor) ? TUBES[phosphor] : P39;
}

// The catalogue offers the tube as `phosphorColor` and the size as
// `fontScale` (the panel shows them); they apply when the terminal's own
// keys are not stored.
const CATALOGUE_TUBES: Record<string, string> = { amber: 'p3', white: 'p4' };

export function phosphorTube(params: SaverParams): Tube {
  if (hasValue(params, 'phosphor')) return tubeFor(readChoice(params, 'phosphor', 'p39'));
  const choice = readChoice(params, 'phosphorColor', 'green');
  return tubeFor(Object.hasOwn(CATALOGUE_TUBES, choice) ? CATALOGUE_TUBES[choice] : 'p39');
}

export function phosphorFontSize(params: SaverParams): number {
  if (hasValue(params, 'fontSize')) return readNumber(params, 'fontSize', 16);
  return 16 * readNumber(params, 'fontScale', 1);
}

export function sourceLines(telemetry: Telemetry | null | undefined): readonly string[] {
  const feed = telemetry?.feed;
  if (!Array.isArray(feed)) return BUILTIN_LINES;
  return feed.map((line) => String(line ?? ''));
}

export function maxFinishedLines(height: number, fontSize: number): number {
  return Math.max(8, Math.floor((height - 80) / (fontSize * 1.45)));
}

export interface TerminalState {
  typed: number;
  lineIndex: number;
  finished: string[];
}

export function createTerminalState(): TerminalState {
  return { typed: 0, lineIndex: 0, finished: [] };
}

export function currentLine(state: TerminalState, lines: readonly string[]): string {
  return lines.length === 0 ? '' : lines[state.lineIndex % lines.length];
}

// Types for one frame. A line of L characters types in L / cps seconds and
// then rests for 8 characters' time before the next one starts. Returns true
// when a line was finished.
export function typeFrame(
  state: TerminalState,
  dt: number,
  cps: number,
  lines: readonly string[],
  maxLines: number,
): boolean {
  const line = currentLine(state, lines);
  state.typed += dt * cps;
  if (state.typed < line.length + REST_CHARACTERS) return false;
  state.finished.push(line);
  while (state.finished.length > maxLines) state.finished.shift();
  state.lineIndex += 1;
  state.typed = 0;
  return true;
}

export function createPhosphor(
  canvas: HTMLCanvasElement,
  getParams: ParamsGetter,
  getTelemetry: TelemetryGetter,
  makeSurface: SurfaceFactory | null = defaultSurfaceFactory(),
): SaverObject {
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  const state = createTerminalState();
  // The finished lines change only when a line ends; they are drawn with their
  // glow once into a layer that each frame copies, instead of blurring every
  // line again on every frame.
  let layer: ReturnType<SurfaceFactory> | null = null;
  let layerKey = '';

  function finishedLayer(width: number, height: number, font: string, tube: Tube, lineStep: number) {
    if (!makeSurface) return null;
    const key = `${width}x${height}|${font}|${tube.text}|${state.lineIndex}|${state.finished.length}`;
    if (layer && key === layerKey) return layer;
    if (!layer || layer.width !== width || layer.height !== height) layer = makeSurface(width, height);
    const layerCtx = layer.getContext('2d');
    if (!layerCtx) {
      layer = null;
      return null;
    }
    layerCtx.clearRect(0, 0, width, height);
    layerCtx.font = font;
    layerCtx.fillStyle = tube.text;
    layerCtx.shadowColor = tube.glow;
    layerCtx.shadowBlur = GLOW_BLUR;
    state.finished.forEach((line, i) => {
      if (line !== '') layerCtx.fillText(line, LEFT, TOP_BASELINE + i * lineStep);
    });
    layerKey = key;
    return layer;
  }

  return {
    render(dt: number) {
      const params = getParams();
      const width = canvas.width;
      const height = canvas.height;
      const tube = phosphorTube(params);
      const cps = readNumber(params, 'cps', 120);
      const fontSize = phosphorFontSize(params);
      const lineStep = fontSize * 1.45;
      const lines = sourceLines(getTelemetry());

      typeFrame(state, dt, cps, lines, maxFinishedLines(height, fontSize));

      ctx.globalAlpha = 1;
      ctx.shadowBlur = 0;
      ctx.fillStyle = 'rgba(2, 6, 4, 0.35)';
      ctx.fillRect(0, 0, width, height);

      const font = `bold ${fontSize}px ${FONT_FAMILIES}`;
      ctx.font = font;
      ctx.fillStyle = tube.text;
      const cached = finishedLayer(width, height, font, tube, lineStep);
      if (cached) {
        ctx.drawImage(cached, 0, 0);
      }
      ctx.shadowColor = tube.glow;
      ctx.shadowBlur = GLOW_BLUR;
      if (!cached) {
        state.finished.forEach((line, i) => {
          if (line !== '') ctx.fillText(line, LEFT, TOP_BASELINE + i * lineStep);
        });
      }
      const typing = currentLine(state, lines).slice(0, Math.floor(state.typed));
      ctx.fillText(typing + CURSOR, LEFT, TOP_BASELINE + state.finished.length * lineStep);
      ctx.shadowBlur = 0;

      ctx.fillStyle = 'rgba(0, 0, 0, 0.28)';
      ctx.beginPath();
      for (let y = 0; y < height; y += 3) ctx.rect(0, y, width, 1);
      ctx.fill();
    },
  };
}
