// Offscreen drawing surfaces for savers that cache part of their picture.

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

// Canvas elements first: for many small surfaces that are copied every frame
// and redrawn now and then, software rendering copies an element about
// twice as fast as an OffscreenCanvas.
export function elementSurfaceFactory(): SurfaceFactory | null {
  if (typeof document === 'undefined') return defaultSurfaceFactory();
  return (width, height) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas as unknown as ReturnType<SurfaceFactory>;
  };
}
