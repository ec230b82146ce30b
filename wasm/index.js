// PosterInk for web pages, workers and Node: the library's poster render on
// RGBA pixels, compiled to WebAssembly. The knobs, their ranges and defaults,
// and the styles come from the library itself at load time.

const STATUS_NAMES = ['ok', 'invalid argument', 'out of memory', 'cancelled', 'input/output error'];
const MESSAGE_SIZE = 256;
// The module's memory cannot grow past 2 GiB; the source and the poster take
// 8 bytes a pixel of it and the library's scratch about 12 more.
const BYTES_PER_PIXEL_NEEDED = 20;
const MEMORY_LIMIT = 2 * 1024 * 1024 * 1024;

/** The largest picture, in pixels, a render can hold in the module's memory. */
export const MAX_PIXELS = Math.floor(MEMORY_LIMIT / BYTES_PER_PIXEL_NEEDED / 1e6) * 1e6;

export class PosterInkError extends Error {
  constructor(status, message) {
    super(message || STATUS_NAMES[status] || `status ${status}`);
    this.name = 'PosterInkError';
    this.status = STATUS_NAMES[status] || 'unknown status';
    this.code = status;
  }
}

// The module's memory as bytes now: a render may have grown it, and with
// threads another thread may have, leaving older views detached.
function heapBytes(module) {
  return module.wasmMemory ? new Uint8Array(module.wasmMemory.buffer) : module.HEAPU8;
}

function readText(module, pointer) {
  return module.UTF8ToString(pointer);
}

function writeText(module, text) {
  const size = module.lengthBytesUTF8(text) + 1;
  const pointer = module._malloc(size);
  if (!pointer) throw new PosterInkError(2, 'out of memory for a style name');
  module.stringToUTF8(text, pointer, size);
  return pointer;
}

// One number per knob in the table's order, NaN where the look leaves the
// knob to the style (or to the library's own look). A knob may be named by
// one of its aliases ("sigma_color" for "sigma_colour"), but only once.
function knobValues(knobs, look) {
  const byName = new Map();
  knobs.forEach((knob, index) => {
    for (const name of [knob.name, ...(knob.aliases || [])]) byName.set(name, index);
  });
  const given = new Array(knobs.length).fill(undefined);
  const namedAs = new Array(knobs.length).fill(undefined);
  for (const [name, value] of Object.entries(look)) {
    if (name === 'style' || value === undefined) continue;
    const index = byName.get(name);
    if (index === undefined) {
      throw new PosterInkError(1, `unknown knob "${name}"; the knobs are ${knobs.map((k) => k.name).join(', ')}`);
    }
    if (namedAs[index] !== undefined) {
      throw new PosterInkError(1, `"${namedAs[index]}" and "${name}" are the same knob; give it once`);
    }
    namedAs[index] = name;
    given[index] = value;
  }
  return knobs.map((knob, index) => {
    const value = given[index];
    const name = namedAs[index];
    if (value === undefined) return NaN;
    if (typeof value === 'boolean') return value ? 1 : 0;
    if (typeof value === 'string' && knob.choices) {
      const choice = knob.choices.indexOf(value);
      if (choice < 0) {
        throw new PosterInkError(1, `${name} must be one of ${knob.choices.join(', ')}, not "${value}"`);
      }
      return choice;
    }
    const number = Number(value);
    if (!Number.isFinite(number)) throw new PosterInkError(1, `${name} is not a number: ${value}`);
    return number;
  });
}

const quote = (word) => (/^[\w@%+=:,./-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`);

/**
 * The posterink command line for knob values (every knob's, as resolve()
 * gives them). It names only the knobs that differ from the library's own
 * look: a style is a set of knob values, so these say all of it.
 */
export function commandLine(knobs, values, input = 'input.png', output = 'poster.png') {
  const words = ['posterink'];
  for (const knob of knobs) {
    const value = values[knob.name];
    if (value === undefined || value === knob.default || !knob.option) continue;
    if (knob.kind === 'boolean') {
      // A yes/no knob's option turns it on ("--thin-edges"), and "--no-"
      // before the rest turns it off ("--no-outline").
      words.push(value !== 0 ? knob.option : `--no-${knob.option.slice(2)}`);
      continue;
    }
    words.push(knob.option, knob.choices ? knob.choices[value] : String(value));
  }
  words.push(quote(input), quote(output));
  return words.join(' ');
}

class PosterInk {
  constructor(module, description, threads) {
    this.module = module;
    this.version = description.version;
    this.knobs = Object.freeze(description.knobs.map((k) => Object.freeze(k)));
    this.styles = Object.freeze(description.styles.map((s) => Object.freeze(s)));
    this.defaults = Object.freeze(Object.fromEntries(this.knobs.map((k) => [k.name, k.default])));
    this.threads = threads;
    this.maxPixels = MAX_PIXELS;
  }

  /** Every knob's value for a look: the style's (or the library's), then the look's own. */
  resolve(look = {}) {
    const base = look.style ? this.styles.find((s) => s.name === look.style) : null;
    if (look.style && !base) {
      throw new PosterInkError(1, `unknown style "${look.style}"; the styles are ${this.styles.map((s) => s.name).join(', ')}`);
    }
    const values = knobValues(this.knobs, look);
    return Object.fromEntries(this.knobs.map((k, i) => [k.name,
      Number.isNaN(values[i]) ? (base ? base.values[k.name] : k.default) : values[i]]));
  }

  /** The posterink command line that makes the same poster from a file. */
  commandLine(look = {}, input = 'input.png', output = 'poster.png') {
    return commandLine(this.knobs, this.resolve(look), input, output);
  }

  /**
   * Renders the poster of width x height RGBA pixels (a Uint8Array, a
   * Uint8ClampedArray or an ImageData). Returns {data, width, height}, data a
   * new Uint8ClampedArray; throws a PosterInkError (status "cancelled" when
   * the signal was aborted or onProgress returned true).
   */
  render(data, width, height, look = {}, { onProgress, signal, threads } = {}) {
    const pixels = data && data.data instanceof Uint8ClampedArray ? data.data : data;
    if (!(pixels instanceof Uint8Array || pixels instanceof Uint8ClampedArray)) {
      throw new PosterInkError(1, 'the pixels must be a Uint8Array, a Uint8ClampedArray or an ImageData');
    }
    if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1) {
      throw new PosterInkError(1, `the picture must be at least 1 x 1 pixels, not ${width} x ${height}`);
    }
    if (pixels.length !== width * height * 4) {
      throw new PosterInkError(1, `${width} x ${height} RGBA pixels are ${width * height * 4} bytes, not ${pixels.length}`);
    }
    if (width * height > this.maxPixels) {
      throw new PosterInkError(2, `${width} x ${height} is ${(width * height / 1e6).toFixed(1)} megapixels; the limit is ${this.maxPixels / 1e6} megapixels`);
    }
    const values = knobValues(this.knobs, look);
    if (look.style !== undefined) this.resolve({ style: look.style });
    if (signal && signal.aborted) throw new PosterInkError(3, 'cancelled');

    const m = this.module;
    const bytes = width * height * 4;
    const blocks = [];
    const alloc = (size) => {
      const pointer = m._malloc(size);
      if (!pointer) {
        throw new PosterInkError(2, `out of memory for ${width} x ${height} pixels; the limit is ${this.maxPixels / 1e6} megapixels and may be lower on this device`);
      }
      blocks.push(pointer);
      return pointer;
    };
    const previousHook = m.posterinkProgress;
    try {
      const src = alloc(bytes);
      const dst = alloc(bytes);
      const valuesPointer = alloc(8 * Math.max(values.length, 1));
      const message = alloc(MESSAGE_SIZE);
      let style = 0;
      if (look.style) {
        style = writeText(m, look.style);
        blocks.push(style);
      }
      const heap = heapBytes(m);
      heap.set(pixels, src);
      new Float64Array(heap.buffer, valuesPointer, values.length).set(values);
      let stopped = false;
      let thrown = null;
      m.posterinkProgress = (fraction) => {
        // An exception must not unwind through the running library: it stops
        // the render, and is thrown again once the library has returned.
        try {
          if (signal && signal.aborted) stopped = true;
          if (!stopped && onProgress && onProgress(fraction) === true) stopped = true;
        } catch (error) {
          thrown = error;
          stopped = true;
        }
        return stopped;
      };
      // Unwatched, one thread renders the picture as one band.
      const watched = onProgress || signal ? 1 : 0;
      const status = m._posterink_wasm_render(src, width, height, dst, style, valuesPointer,
        values.length, Math.min(threads || this.threads, this.threads), 0, watched, message);
      if (thrown !== null) throw thrown;
      if (status !== 0) throw new PosterInkError(status, readText(m, message) || STATUS_NAMES[status]);
      // The heap may have grown during the call: take the view afresh.
      return { data: new Uint8ClampedArray(heapBytes(m).subarray(dst, dst + bytes)), width, height };
    } finally {
      m.posterinkProgress = previousHook;
      for (const pointer of blocks) m._free(pointer);
    }
  }
}

// Threads need shared memory, which a page or worker has only when it is
// cross-origin isolated; under Node the loader's workers are not available.
function threadsAvailable() {
  return typeof SharedArrayBuffer !== 'undefined' && typeof crossOriginIsolated !== 'undefined'
    && crossOriginIsolated === true;
}

/**
 * Loads the module. threads: how many threads a render uses (1 by default;
 * more needs shared memory, so a cross-origin isolated page, or Node).
 * wasmBinary: the .wasm bytes, where the loader cannot fetch them (Node).
 * locateFile(name, prefix): where the .wasm and worker files are served.
 */
export async function load({ threads = 1, wasmBinary, locateFile } = {}) {
  const wanted = Math.max(1, Math.floor(threads));
  const threaded = wanted > 1 && threadsAvailable();
  const factory = threaded
    ? (await import('./dist/posterink-threads.js')).default
    : (await import('./dist/posterink-core.js')).default;
  const settings = { posterinkThreads: threaded ? wanted : 1 };
  if (wasmBinary) settings.wasmBinary = wasmBinary;
  if (locateFile) settings.locateFile = locateFile;
  const module = await factory(settings);
  const pointer = module._posterink_wasm_describe();
  if (!pointer) throw new PosterInkError(2, 'out of memory reading the knob table');
  const description = JSON.parse(readText(module, pointer));
  module._free(pointer);
  return new PosterInk(module, description, threaded ? wanted : 1);
}
