// Renders posters off the page's thread, so that the page never freezes. One
// worker holds one module: the page keeps one for the live preview and one
// for full-size renders (with threads where the page is cross-origin isolated).
import { load } from './posterink/index.js';

// The module, loading: the first message is always 'init', and a render sent
// right after it waits for the load.
let loading = null;

self.onmessage = async (event) => {
  const message = event.data;
  if (message.type === 'init') {
    loading = load({ threads: message.threads });
    try {
      const posterink = await loading;
      self.postMessage({
        type: 'ready',
        version: posterink.version,
        knobs: posterink.knobs,
        styles: posterink.styles,
        threads: posterink.threads,
        maxPixels: posterink.maxPixels,
      });
    } catch (error) {
      self.postMessage({ type: 'failed', message: String(error && error.message || error) });
    }
    return;
  }
  if (message.type !== 'render') return;
  const { id, width, height, look } = message;
  let posterink;
  try {
    posterink = await loading;
  } catch (error) {
    self.postMessage({ type: 'error', id, status: 'error', message: String(error && error.message || error) });
    return;
  }
  // The page sets the shared flag to stop a render; it is read at each band.
  const flag = message.cancel ? new Int32Array(message.cancel) : null;
  const signal = flag ? { get aborted() { return Atomics.load(flag, 0) !== 0; } } : undefined;
  const started = performance.now();
  try {
    const result = posterink.render(new Uint8ClampedArray(message.pixels), width, height, look, {
      signal,
      onProgress: message.progress ? (fraction) => { self.postMessage({ type: 'progress', id, fraction }); } : undefined,
    });
    self.postMessage({ type: 'done', id, pixels: result.data.buffer, width, height,
      milliseconds: performance.now() - started }, [result.data.buffer]);
  } catch (error) {
    self.postMessage({ type: 'error', id, status: error.status || 'error', message: error.message });
  }
};
