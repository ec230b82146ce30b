// The module's declarations as a web developer's TypeScript sees them:
// checked by `tsc --noEmit` in .ci/web.sh, never run.
import { commandLine, load, MAX_PIXELS, PosterInkError, type Knob, type Look, type Picture } from '../../wasm/index.js';

async function poster(image: ImageData, signal: AbortSignal): Promise<Picture> {
  const posterink = await load({ threads: 2 });
  const knobs: readonly Knob[] = posterink.knobs;
  const look: Look = { style: posterink.styles[0].name, levels: 4, outline: false };
  const line: string = commandLine(knobs, posterink.resolve(look), 'in.jpg', 'out.png');
  console.log(line, MAX_PIXELS, posterink.maxPixels);
  try {
    return posterink.render(image, image.width, image.height, look, {
      signal,
      onProgress: (fraction: number) => fraction > 2,
    });
  } catch (error) {
    if (error instanceof PosterInkError && error.status === 'cancelled') throw new Error('stopped');
    throw error;
  }
}

export { poster };
