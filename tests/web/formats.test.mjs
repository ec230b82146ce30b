// The page opening what phones and cameras make, at full size (12
// megapixels): each phone-style photograph through the page's file input in
// headless Chromium, its decoded pixels against ImageMagick's decoding to
// sRGB and against the native tool's, the decoding module fetched only when
// a picture needs it and kept for use offline. The page's and the tool's
// (one thread) times are reported, not held to.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { findChromium, root, startPageServer, temporaryFolder, tool } from './support.mjs';

// Each file, who decodes it, and how far its pixels may be from the
// references: the browser's JPEG and WebP decoders are libjpeg-turbo's and
// libwebp's, as the tool's; the rest is the tool's own readers, and colour
// profiles LittleCMS against ImageMagick's. A file `from` another is made
// from it here by ImageMagick's convert with the options given, and has its
// reference; where that reference does not hold (a JPEG-compressed TIFF is
// not the pixels it was made from) the page is held to the tool's pixels
// alone.
const quickPng = ['-define', 'png:compression-level=1'];
const table = [
  { name: 'phone-progressive.jpg', by: 'browser', within: 0 },
  { name: 'phone-exif6.jpg', by: 'browser', within: 0 },
  { name: 'phone.webp', by: 'browser', within: 0 },
  { name: 'phone-cmyk.jpg', by: 'browser', within: 3 },
  { name: 'phone.heic', by: 'module', within: 3 },
  { name: 'phone.avif', by: 'module', within: 3 },
  { name: 'phone-8bit.tif', by: 'module', within: 3 },
  { name: 'phone-16bit.tif', by: 'module', within: 3 },
  { name: 'phone-alpha.png', by: 'browser', within: 3 },
  { name: 'phone-adobergb.jpg', by: 'profile', within: 3 },
  { name: 'phone-adobergb.png', from: 'phone-adobergb.jpg', options: quickPng, by: 'module', within: 3 },
  { name: 'phone-16bit.png', from: 'phone-16bit.tif', options: quickPng, by: 'module', within: 3 },
  { name: 'phone-jpeg.tif', from: 'phone-8bit.tif', options: ['-compress', 'JPEG', '-quality', '90'], by: 'module',
    within: null },
];
const decodedBy = {
  browser: /, decoded by this browser;/,
  profile: /, decoded by this browser, its colour profile converted to sRGB by PosterInk's decoding module;/,
  module: /, decoded by PosterInk's decoding module \(the tool's own readers, in WebAssembly\);/,
};
const isModule = (url) => /\/posterink-formats\.wasm$/.test(new URL(url).pathname);

let scratch;
let photos;
let server;
let browser;

before(async () => {
  scratch = temporaryFolder();
  photos = process.env.POSTERINK_PHONE_PHOTOS;
  if (!photos) {
    photos = join(scratch.folder, 'photos');
    execFileSync('bash', [join(root, 'tests/photos/make_phone_photos.sh'), photos], { stdio: 'inherit' });
  }
  server = await startPageServer();
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--disable-quic'],
  });
});

after(async () => {
  await browser?.close();
  server?.stop();
  scratch?.remove();
});

const waitForState = (page, names, timeout = 120_000) => page.waitForFunction(
  (wanted) => wanted.includes(document.body.dataset.state), names, { timeout });

// Opens a file through the page's input and waits for it to be decoded.
async function openPicture(page, path) {
  await page.setInputFiles('#file', path);
  await waitForState(page, ['ready', 'error']);
  const message = await page.textContent('#message');
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready', message);
}

// The page's decoded pixels against a reference picture (PNG or BMP) handed
// to the page through an input of its own: the largest difference in a
// channel, and how many channels differ by more than 3.
async function measure(page, reference) {
  await page.evaluate(() => {
    if (document.getElementById('reference')) return;
    const input = Object.assign(document.createElement('input'), { type: 'file', id: 'reference', hidden: true });
    document.body.append(input);
  });
  await page.setInputFiles('#reference', reference);
  return page.evaluate(async () => {
    const source = window.posterinkPage.source;
    const file = document.getElementById('reference').files[0];
    const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const wanted = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const size = [source.width, source.height, bitmap.width, bitmap.height];
    if (wanted.length !== source.pixels.length) return { size };
    let largest = 0;
    let over = 0;
    for (let i = 0; i < wanted.length; i++) {
      if ((i & 3) === 3) continue;
      // The page keeps transparency, which the references flatten over white.
      const alpha = source.pixels[i | 3];
      const value = Math.round((source.pixels[i] * alpha + 255 * (255 - alpha)) / 255);
      const difference = Math.abs(wanted[i] - value);
      largest = Math.max(largest, difference);
      if (difference > 3) over++;
    }
    return { size, largest, over, milliseconds: source.milliseconds,
      info: document.getElementById('picture-info').textContent };
  });
}

// The native tool's decoding of a file (the identity look, one thread), as a
// BMP, and its time in milliseconds. The file comes on the standard input,
// which takes a header within the first 16 MiB: a larger file (a TIFF whose
// directory follows its pixels) is named.
function toolDecoding(path) {
  const output = join(scratch.folder, 'tool.bmp');
  const bytes = readFileSync(path);
  const piped = bytes.length <= 16 << 20;
  const started = performance.now();
  execFileSync(tool, ['-y', '-t', '1', '--levels', '256', '--smooth', '0', '--no-outline', piped ? '-' : path, output],
    { input: piped ? bytes : '', stdio: ['pipe', 'ignore', 'pipe'], maxBuffer: 1 << 30 });
  return { milliseconds: performance.now() - started, path: output };
}

describe('phone photographs at full size in the page', () => {
  let context;
  let page;
  const requests = [];
  const errors = [];

  before(async () => {
    context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    page = await context.newPage();
    page.on('pageerror', (error) => errors.push(error.message));
    // The page's own requests: the service worker's fetches behind them are left out.
    context.on('request', (request) => { if (!request.serviceWorker()) requests.push(request.url()); });
    await page.goto(server.url);
    await waitForState(page, ['idle', 'error']);
    // The decoding module's worker is started under the service worker, which
    // keeps what it fetches.
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  });

  after(async () => { await context.close(); });

  test('the file picker offers HEIC, HEIF, AVIF and TIFF, and the page names the decoders\' licences', async () => {
    const accept = (await page.getAttribute('#file', 'accept')).split(',');
    for (const kind of ['image/*', '.heic', '.heif', '.avif', '.tif', '.tiff']) assert.ok(accept.includes(kind), kind);
    const text = await page.textContent('#decoders');
    assert.match(text, /HEIC, HEIF, AVIF and TIFF files/);
    assert.match(text, /libheif and libde265\s+\(LGPL-3\)/);
    for (const link of await page.$$eval('#decoders a', (links) => links.map((a) => a.href))) {
      const response = await page.request.get(link);
      assert.ok(response.ok() && (await response.text()).length > 500, link);
    }
  });

  for (const { name, from, options, by, within } of table) {
    const against = within === null ? 'the tool\'s decoding' : `ImageMagick's within ${within}, and the tool's`;
    test(`${name}: against ${against}`, async (t) => {
      let path = join(photos, name);
      if (from) {
        path = join(scratch.folder, name);
        execFileSync('convert', [join(photos, from), ...options, path]);
      }
      const fetchedBefore = requests.some(isModule);
      await openPicture(page, path);
      const reference = await measure(page, `${join(photos, from || name)}.ref.png`);
      assert.equal(reference.size.join(), '4032,3024,4032,3024');
      assert.match(reference.info, decodedBy[by]);
      if (within !== null) {
        assert.ok(reference.largest <= within, `${reference.largest} levels from ImageMagick's (${reference.over} channels past 3)`);
      }
      if (by === 'browser' && !fetchedBefore) assert.ok(!requests.some(isModule), 'the decoding module was fetched');
      if (by !== 'browser') assert.ok(requests.some(isModule));

      const native = toolDecoding(path);
      const fromTool = await measure(page, native.path);
      assert.equal(fromTool.size.join(), '4032,3024,4032,3024');
      assert.ok(fromTool.largest <= 3, `${fromTool.largest} levels from the tool's (${fromTool.over} channels past 3)`);
      t.diagnostic(`${name}: page ${reference.milliseconds.toFixed(0)} ms to decode, the tool ` +
        `${native.milliseconds.toFixed(0)} ms on one thread (ratio ${(reference.milliseconds / native.milliseconds).toFixed(2)}); ` +
        `largest difference ${reference.largest} from ImageMagick's, ${fromTool.largest} from the tool's`);
    });
  }

  test('the decoding module is fetched once, and kept for use offline', async () => {
    assert.equal(requests.filter(isModule).length, 1);
    await context.setOffline(true);
    try {
      await page.reload();
      await waitForState(page, ['idle', 'error']);
      const path = join(photos, 'phone-8bit.tif');
      await openPicture(page, path);
      assert.ok((await measure(page, `${path}.ref.png`)).largest <= 3);
    } finally {
      await context.setOffline(false);
    }
  });

  test('a damaged HEIC gives the reader\'s message, and the page goes on', async () => {
    const heic = readFileSync(join(photos, 'phone.heic'));
    await page.setInputFiles('#file', { name: 'broken.heic', mimeType: 'image/heic', buffer: heic.subarray(0, 4000) });
    await waitForState(page, ['error']);
    assert.match(await page.textContent('#message'), /^“broken\.heic” cannot be opened: \S/);
    const path = join(photos, 'phone-8bit.tif');
    await openPicture(page, path);
    assert.ok((await measure(page, `${path}.ref.png`)).largest <= 3);
  });

  test('no script error on the page', () => {
    assert.deepEqual(errors, []);
  });
});
