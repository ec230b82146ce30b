// The page's decoding module in a worker of its own, loaded with the first
// message: the tool's own readers (HEIC, HEIF, AVIF, TIFF, PNG), its colour
// conversion of an ICC profile to sRGB and its PNG writer. Pixels cross as
// RGBA rows, top row first; every reply carries the request's id.
import createPosterInkFormats from './posterink/dist/posterink-formats.js';

let loading = null;
const MESSAGE_SIZE = 256;

// Copies bytes into the module's heap; the caller frees the address.
function copyIn(module, bytes) {
  const address = module._malloc(Math.max(1, bytes.length));
  if (!address) throw new Error('no memory for the file in the decoding module');
  module.HEAPU8.set(bytes, address);
  return address;
}

function decode(module, { bytes, maxPixels }) {
  const data = new Uint8Array(bytes);
  const input = copyIn(module, data);
  const shape = module._malloc(12);
  const message = module._malloc(MESSAGE_SIZE);
  try {
    const rgba = module._posterink_wasm_decode(input, data.length, maxPixels, shape, message);
    if (!rgba) return { error: module.UTF8ToString(message).replace(/^Error: (the picture: )?/, '') };
    const [width, height, alpha] = new Int32Array(module.HEAPU8.buffer, shape, 3);
    const pixels = module.HEAPU8.slice(rgba, rgba + width * height * 4);
    module._free(rgba);
    return { pixels: pixels.buffer, width, height, alpha: alpha !== 0 };
  } finally {
    module._free(input);
    module._free(shape);
    module._free(message);
  }
}

function toSrgb(module, { pixels, width, height, icc }) {
  const rows = new Uint8Array(pixels);
  const profile = new Uint8Array(icc);
  const inRows = copyIn(module, rows);
  const inProfile = copyIn(module, profile);
  try {
    if (module._posterink_wasm_to_srgb(inRows, width, height, inProfile, profile.length) !== 0) {
      return { error: 'no memory for the colour conversion' };
    }
    return { pixels: module.HEAPU8.slice(inRows, inRows + rows.length).buffer, width, height };
  } finally {
    module._free(inRows);
    module._free(inProfile);
  }
}

function writePng(module, { pixels, width, height }) {
  const input = copyIn(module, new Uint8Array(pixels));
  const size = module._malloc(4);
  const message = module._malloc(MESSAGE_SIZE);
  try {
    const file = module._posterink_wasm_write_png(input, width, height, size, message);
    if (!file) return { error: module.UTF8ToString(message) };
    const length = new Uint32Array(module.HEAPU8.buffer, size, 1)[0];
    const bytes = module.HEAPU8.slice(file, file + length);
    module._free(file);
    return { bytes: bytes.buffer };
  } finally {
    module._free(input);
    module._free(size);
    module._free(message);
  }
}

const jobs = { decode, 'to-srgb': toSrgb, 'write-png': writePng };

self.onmessage = async (event) => {
  const request = event.data;
  let reply;
  try {
    // A load that failed (offline, before the module was ever kept) is tried
    // again with the next picture.
    loading ||= createPosterInkFormats().catch((error) => {
      loading = null;
      throw error;
    });
    const module = await loading;
    const started = performance.now();
    reply = jobs[request.type](module, request);
    reply.milliseconds = performance.now() - started;
  } catch (error) {
    reply = { error: String((error && error.message) || error) };
  }
  const transfer = [reply.pixels, reply.bytes].filter(Boolean);
  self.postMessage({ id: request.id, ...reply }, transfer);
};
