// A stand-in 2D context for saver tests: records every drawing call together
// with the style that was in effect, so tests can ask what was drawn where.

export interface DrawCall {
  method: string;
  args: unknown[];
  fillStyle: string;
  strokeStyle: string;
  font: string;
  globalAlpha: number;
  shadowBlur: number;
  shadowColor: string;
  textAlign: string;
}

export interface FakeContext {
  calls: DrawCall[];
  context: CanvasRenderingContext2D;
  texts(): DrawCall[];
  reset(): void;
}

export function createFakeContext(): FakeContext {
  const style = {
    fillStyle: '#000000',
    strokeStyle: '#000000',
    font: '10px sans-serif',
    globalAlpha: 1,
    shadowBlur: 0,
    shadowColor: 'rgba(0, 0, 0, 0)',
    textAlign: 'start',
    textBaseline: 'alphabetic',
    lineWidth: 1,
  };
  const calls: DrawCall[] = [];
  const record = (method: string) => (...args: unknown[]) => {
    calls.push({
      method,
      args,
      fillStyle: style.fillStyle,
      strokeStyle: style.strokeStyle,
      font: style.font,
      globalAlpha: style.globalAlpha,
      shadowBlur: style.shadowBlur,
      shadowColor: style.shadowColor,
      textAlign: style.textAlign,
    });
  };
  const methods: Record<string, unknown> = {
    measureText: (text: string) => ({ width: text.length * 8 }),
  };
  const context = new Proxy(style as unknown as CanvasRenderingContext2D, {
    get(target, key: string) {
      if (key in style) return (style as Record<string, unknown>)[key];
      if (key in methods) return methods[key];
      return record(key);
    },
    set(target, key: string, value) {
      (style as Record<string, unknown>)[key] = value;
      return true;
    },
  });
  return {
    calls,
    context,
    texts: () => calls.filter((call) => call.method === 'fillText'),
    reset: () => {
      calls.length = 0;
    },
  };
}

export function fakeCanvas(width: number, height: number, fake: FakeContext = createFakeContext()) {
  const canvas = {
    width,
    height,
    getContext: () => fake.context,
  } as unknown as HTMLCanvasElement;
  return { canvas, fake };
}

// A repeatable random source for tests.
export function seededRandom(seed = 1): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
