// Types of the PosterInk WebAssembly module.

/** One knob of the look, as the library describes it. */
export interface Knob {
  /** The knob's name in a look: "levels", "smooth_radius", ... */
  readonly name: string;
  /** The posterink command-line option that sets it: "--levels". */
  readonly option: string;
  /** One line for a label's tooltip. */
  readonly description: string;
  readonly kind: 'integer' | 'real' | 'boolean' | 'choice';
  /** The value in the library's own look. */
  readonly default: number;
  /** For "real" knobs a minimum of 0 is exclusive. */
  readonly minimum: number;
  readonly maximum: number;
  /** For "choice" knobs: the names of the choices, indexed by value. */
  readonly choices: readonly string[] | null;
  /** One of the few knobs people change first, which a front end shows first. */
  readonly primary: boolean;
  /** Other names a look may give it by ("sigma_color" for "sigma_colour"). */
  readonly aliases: readonly string[];
}

/** A named look: a value for every knob. "classic" is the library's own. */
export interface Style {
  readonly name: string;
  readonly description: string;
  readonly values: Readonly<Record<string, number>>;
}

/**
 * A look: a style (or the library's own look) and any knobs changed from it.
 * Yes/no knobs take booleans or 0/1, choice knobs a choice's name or index.
 */
export interface Look {
  style?: string;
  [knob: string]: number | boolean | string | undefined;
}

export interface RenderOptions {
  /** Called at each band of rows with the fraction done; returning true cancels, and an exception stops the render and is thrown by it. */
  onProgress?: (fraction: number) => boolean | void;
  /** Read at each band: once aborted, the render stops with status "cancelled". */
  signal?: AbortSignal | { readonly aborted: boolean };
  /** At most the threads the module was loaded with. */
  threads?: number;
}

/** The shape of an ImageData, which Node lacks. */
export interface Picture {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

export interface PosterInk {
  /** The library's version, "1.0.0.1". */
  readonly version: string;
  readonly knobs: readonly Knob[];
  readonly styles: readonly Style[];
  /** Each knob's value in the library's own look. */
  readonly defaults: Readonly<Record<string, number>>;
  /** Threads a render uses. */
  readonly threads: number;
  /** The largest picture a render takes, in pixels. */
  readonly maxPixels: number;
  /** Every knob's value for a look. */
  resolve(look?: Look): Record<string, number>;
  /** The posterink command line that makes the same poster from a file. */
  commandLine(look?: Look, input?: string, output?: string): string;
  /** Renders the poster of RGBA pixels (straight alpha, kept as it is). Throws a PosterInkError. */
  render(
    data: Uint8Array | Uint8ClampedArray | ImageData,
    width: number,
    height: number,
    look?: Look,
    options?: RenderOptions,
  ): Picture;
}

export interface LoadOptions {
  /** Threads for each render: more than 1 needs shared memory (a cross-origin isolated page; not Node). */
  threads?: number;
  /** The .wasm bytes, where the loader cannot fetch them (Node). */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Where the .wasm and worker files are served, given each file's name. */
  locateFile?: (name: string, prefix: string) => string;
}

export function load(options?: LoadOptions): Promise<PosterInk>;

/** The largest picture, in pixels, that the module's memory can hold for a render. */
export const MAX_PIXELS: number;

export class PosterInkError extends Error {
  /** "invalid argument", "out of memory", "cancelled", ... */
  readonly status: string;
  /** The library's status number. */
  readonly code: number;
}

/**
 * The posterink command line for every knob's value (as resolve() gives
 * them): it names the knobs that differ from the library's own look.
 */
export function commandLine(
  knobs: readonly Knob[],
  values: Readonly<Record<string, number | string | undefined>>,
  input?: string,
  output?: string,
): string;
