// Opening a picture with the tool's pixels. The browser decodes what it
// decodes as the tool does (JPEG, PNG and WebP without a colour profile, BMP,
// GIF); the page's decoding module, the tool's own readers compiled to
// WebAssembly, decodes the rest (HEIC, HEIF, AVIF, TIFF, PNG with a profile or
// 16-bit samples) and converts a JPEG's or WebP's RGB or grey profile to sRGB
// with the tool's LittleCMS. The module is fetched with the first picture
// that needs it, from this page's own folder, and kept by the service worker.

export class PictureError extends Error {}

let worker = null;
let nextId = 0;
const waiting = new Map();

// A job for the decoding module's worker, started with the first job.
function moduleJob(request, transfer) {
  if (!worker) {
    worker = new Worker(new URL('formats-worker.js', import.meta.url), { type: 'module' });
    worker.addEventListener('message', (event) => {
      const reply = event.data;
      const job = waiting.get(reply.id);
      if (!job) return;
      waiting.delete(reply.id);
      if (reply.error) job.reject(new PictureError(reply.error));
      else job.resolve(reply);
    });
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      for (const job of waiting.values()) {
        job.reject(new PictureError('the decoding module could not be loaded (is the page offline before it was ever used?)'));
      }
      waiting.clear();
      worker = null;
    });
  }
  const id = ++nextId;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    worker.postMessage({ ...request, id }, transfer);
  });
}

const ascii = (bytes, start, length) => String.fromCharCode(...bytes.subarray(start, start + length));

// The ICC profile of a JPEG (APP2 "ICC_PROFILE" segments, in their order).
function jpegProfile(bytes) {
  const parts = [];
  let at = 2;
  while (at + 4 <= bytes.length && bytes[at] === 0xff) {
    const marker = bytes[at + 1];
    if (marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker === 0x01) {
      at += 2;
      continue;
    }
    if (marker === 0xda || marker === 0xd9) break;
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (marker === 0xe2 && length > 16 && ascii(bytes, at + 4, 12) === 'ICC_PROFILE\0') {
      parts.push({ order: bytes[at + 16], data: bytes.subarray(at + 18, at + 2 + length) });
    }
    at += 2 + length;
  }
  if (parts.length === 0) return null;
  parts.sort((a, b) => a.order - b.order);
  const profile = new Uint8Array(parts.reduce((sum, part) => sum + part.data.length, 0));
  let offset = 0;
  for (const part of parts) {
    profile.set(part.data, offset);
    offset += part.data.length;
  }
  return profile;
}

// The chunks of a RIFF (WebP) or PNG file: [type, start, length] of each.
function* riffChunks(bytes) {
  for (let at = 12; at + 8 <= bytes.length;) {
    const length = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) | (bytes[at + 7] << 24);
    yield [ascii(bytes, at, 4), at + 8, length >>> 0];
    at += 8 + (length >>> 0) + (length & 1);
  }
}

function* pngChunks(bytes) {
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
    yield [ascii(bytes, at + 4, 4), at + 8, length];
    at += 12 + length;
  }
}

// Who decodes the file: 'module' (the tool's readers), 'profile' (the
// browser, then the profile converted by the module) or 'browser'.
function route(bytes) {
  const magic = ascii(bytes, 0, 4);
  if (magic === 'II*\0' || magic === 'MM\0*' || ascii(bytes, 4, 4) === 'ftyp') return { by: 'module' };
  if (magic === '\x89PNG') {
    if (bytes[24] === 16) return { by: 'module' };
    for (const [type] of pngChunks(bytes)) {
      if (type === 'iCCP') return { by: 'module' };
      if (type === 'IDAT') break;
    }
    return { by: 'browser' };
  }
  let profile = null;
  if (bytes[0] === 0xff && bytes[1] === 0xd8) profile = jpegProfile(bytes);
  else if (magic === 'RIFF' && ascii(bytes, 8, 4) === 'WEBP') {
    for (const [type, start, length] of riffChunks(bytes)) {
      if (type === 'ICCP') profile = bytes.subarray(start, start + length);
      if (type === 'VP8 ' || type === 'VP8L' || type === 'ANMF') break;
    }
  }
  if (!profile || profile.length < 20) return { by: 'browser' };
  // The tool converts RGB and grey profiles from the decoded pixels; a CMYK
  // profile is the browser's to follow, as it converts the ink itself.
  const space = ascii(profile, 16, 4);
  if (space === 'RGB ' || space === 'GRAY') return { by: 'profile', profile };
  return { by: 'browser', convert: true };
}

// The browser's own decoders, with the EXIF orientation applied.
function browserDecode(file, convert) {
  return createImageBitmap(file, { imageOrientation: 'from-image', premultiplyAlpha: 'none',
    colorSpaceConversion: convert ? 'default' : 'none' });
}

function pixelsOf(bitmap) {
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
}

// Where the picture was decoded, as the page says it.
const DECODED_BY = {
  browser: 'decoded by this browser',
  profile: 'decoded by this browser, its colour profile converted to sRGB by PosterInk\'s decoding module',
  module: 'decoded by PosterInk\'s decoding module (the tool\'s own readers, in WebAssembly)',
};

// Decodes a picture: resolves with {bitmap, pixels, width, height, decodedBy,
// milliseconds}; pixels (RGBA, as the tool reads the picture: upright, in
// sRGB) are null where the browser's bitmap holds them as they are. Rejects
// with a PictureError whose message says why.
export async function openPicture(file, maxPixels) {
  const started = performance.now();
  const bytes = new Uint8Array(await file.arrayBuffer());
  const way = route(bytes);
  let bitmap = null;
  let pixels = null;
  if (way.by !== 'module') {
    try {
      bitmap = await browserDecode(file, way.convert);
    } catch {
      throw new PictureError(`this browser cannot decode it as a picture (${file.type || 'unknown type'}, ` +
        `${file.size} bytes). Try a JPEG, PNG, WebP, AVIF, HEIC or TIFF file.`);
    }
  }
  if (way.by === 'profile') {
    if (bitmap.width * bitmap.height <= maxPixels) {
      const { width, height } = bitmap;
      const decoded = pixelsOf(bitmap);
      bitmap.close();
      const reply = await moduleJob({ type: 'to-srgb', pixels: decoded.buffer, width, height,
        icc: way.profile.slice().buffer }, [decoded.buffer]);
      pixels = new Uint8ClampedArray(reply.pixels);
      bitmap = await createImageBitmap(new ImageData(pixels, width, height), { premultiplyAlpha: 'none' });
    }
  } else if (way.by === 'module') {
    const reply = await moduleJob({ type: 'decode', bytes: bytes.buffer, maxPixels }, [bytes.buffer]);
    pixels = new Uint8ClampedArray(reply.pixels);
    // The tool composites transparency over white as it reads, and so has
    // the module: the page renders those colours, as the tool does.
    for (let i = 3; i < pixels.length; i += 4) pixels[i] = 255;
    bitmap = await createImageBitmap(new ImageData(pixels, reply.width, reply.height), { premultiplyAlpha: 'none' });
  }
  return { bitmap, pixels, width: bitmap.width, height: bitmap.height, decodedBy: DECODED_BY[way.by],
    milliseconds: performance.now() - started };
}

// A PNG file of RGBA pixels as the tool writes one: RGB where every pixel is
// opaque, RGBA otherwise. Resolves with a Blob.
export async function pngFile(pixels, width, height) {
  const copy = pixels.slice();
  const reply = await moduleJob({ type: 'write-png', pixels: copy.buffer, width, height }, [copy.buffer]);
  return new Blob([reply.bytes], { type: 'image/png' });
}
