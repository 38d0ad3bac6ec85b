export interface Grid {
  steps: number;
  slack: number;
  own?: Record<string, string>;
}

export interface Keyframe {
  offset: number;
  declarations: Record<string, string>;
}

/** An endless animation as the style sheets give it, with the grid it is held on. */
export interface Animation extends Grid {
  name: string;
  period: number;
  alternate: boolean;
  delays: number[];
  frames: Keyframe[];
}

export const grids: Record<string, Grid>;
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (x: number) => number;
export const easeInOut: (x: number) => number;
export function readAnimations(read?: (name: string) => string): Animation[];
export function valueAt(frames: Keyframe[], phase: number): Record<string, string>;
export function render(animations?: Animation[]): string;
