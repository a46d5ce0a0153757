// The welcome pages' swipe: when a drag takes over, where the page follows, what a release means,
// and the spring that brings an unfinished drag back.

export const SWIPE_SLOP = 12;
export const SWIPE_SPEED = 0.4;
export const SPRING = { damping: 20, stiffness: 220 } as const;

/** A drag becomes a swipe only once it is clearly horizontal. */
export function takesOver(dx: number, dy: number): boolean {
  return Math.abs(dx) > SWIPE_SLOP && Math.abs(dx) > 1.5 * Math.abs(dy);
}

/** How far the page follows a drag of dx; the first page resists being pulled back. */
export function followOffset(dx: number, page: number): number {
  return page === 1 && dx > 0 ? dx / 4 : dx;
}

export function dragOpacity(dx: number, width: number): number {
  return 1 - Math.min(Math.abs(dx) / Math.max(width, 1), 0.5);
}

export type SwipeResult = "next" | "back" | "stay";

/** dx in pixels, speed in pixels per millisecond (negative to the left). */
export function releaseResult(dx: number, speed: number, width: number, page: number): SwipeResult {
  if (dx < -0.25 * width || speed < -SWIPE_SPEED) return "next";
  if ((dx > 0.25 * width || speed > SWIPE_SPEED) && page > 1) return "back";
  return "stay";
}

/**
 * Offsets of a unit-mass spring released at `from` and pulled to 0, sampled every `step` ms until it
 * rests (within half a pixel, nearly still). The last sample is always 0.
 */
export function springFrames(from: number, step = 16, limit = 2000): number[] {
  const { damping, stiffness } = SPRING;
  const out: number[] = [from];
  let x = from;
  let v = 0;
  const dt = 1 / 1000;
  for (let t = 0; t < limit; t += step) {
    for (let i = 0; i < step; i++) {
      v += (-stiffness * x - damping * v) * dt;
      x += v * dt;
    }
    if (Math.abs(x) < 0.5 && Math.abs(v) < 5) break;
    out.push(x);
  }
  out.push(0);
  return out;
}
