// What a screenshot shows, measured with ImageMagick: how many of a region's pixels carry a colour,
// and how much fine detail it holds.
import { run } from "./proc";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

const geometry = (r: Rect) =>
  `${Math.round(r.width)}x${Math.round(r.height)}+${Math.round(r.x)}+${Math.round(r.y)}`;

async function measure(file: string, ops: string[], format: string): Promise<number[]> {
  const out = await run("convert", [file, ...ops, "-format", format, "info:"]);
  return out.trim().split(/\s+/).map(Number);
}

export async function crop(file: string, rect: Rect, out: string): Promise<void> {
  await run("convert", [file, "-crop", geometry(rect), "+repage", out]);
}

/** How many of the region's pixels are within `fuzz` (percent) of `colour`. */
export async function pixelsOf(
  file: string,
  rect: Rect,
  colour: string,
  fuzz = 12,
): Promise<number> {
  const [n] = await measure(
    file,
    [
      "-crop",
      geometry(rect),
      "+repage",
      "-alpha",
      "off",
      "-fuzz",
      `${fuzz}%`,
      "-fill",
      "black",
      "+opaque",
      colour,
      "-fill",
      "white",
      "-opaque",
      colour,
      "-colorspace",
      "gray",
    ],
    "%[fx:round(mean*w*h)]",
  );
  return n!;
}

/**
 * Fine detail: the root mean square of the Laplacian over the region's grey tones (biased to
 * mid-grey, so both signs count). A page drawn at the screen's own scale holds more of it than the
 * same page drawn at a lower scale and enlarged, whose edges are spread over more pixels.
 */
export async function detail(file: string, rect: Rect | null, enlarge = 1): Promise<number> {
  const ops = rect ? ["-crop", geometry(rect), "+repage"] : [];
  if (enlarge !== 1) ops.push("-filter", "Triangle", "-resize", `${enlarge * 100}%`);
  ops.push(
    "-colorspace",
    "gray",
    "-define",
    "convolve:bias=50%",
    "-morphology",
    "Convolve",
    "Laplacian:0",
  );
  const [sd] = await measure(file, ops, "%[fx:standard_deviation]");
  return sd!;
}
