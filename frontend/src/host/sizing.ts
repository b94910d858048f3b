// Backing size of the saver canvas: one canvas pixel per CSS pixel of the
// container, never smaller than 300 by 200 so that savers always have room.

export const MIN_CANVAS_WIDTH = 300;
export const MIN_CANVAS_HEIGHT = 200;

export interface Size {
  width: number;
  height: number;
}

export function canvasBackingSize(boxWidth: number, boxHeight: number): Size {
  const width = Math.floor(Number.isFinite(boxWidth) ? boxWidth : 0);
  const height = Math.floor(Number.isFinite(boxHeight) ? boxHeight : 0);
  return { width: Math.max(MIN_CANVAS_WIDTH, width), height: Math.max(MIN_CANVAS_HEIGHT, height) };
}
