// The page in headless Chromium, served on 127.0.0.1: a photograph opened
// through the page's own file input, posters against the native tool's,
// a control moved, a render cancelled, a corrupt file, the PNG download,
// the phone layout, offline use, and the README's screenshot.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';
import { differingBytes, nativePoster, root, temporaryFolder, tool, writeBmp } from './support.mjs';

const photograph = join(root, 'examples/astronaut.bmp');

// A JPEG of width x height whose EXIF orientation (6: turn a quarter right)
// asks for it to be shown height x width.
function rotatedJpeg(folder, width, height) {
  const rgba = new Uint8ClampedArray(width * height * 4).map((_, i) => (i * 7) & 255);
  const bmp = writeBmp(folder, 'wide.bmp', rgba, width, height);
  const jpeg = join(folder, 'wide.jpg');
  execFileSync(tool, [bmp, jpeg]);
  const tiff = Buffer.from([0x4d, 0x4d, 0, 0x2a, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'binary'), tiff]);
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 255]), body]);
  const file = readFileSync(jpeg);
  return { name: 'wide.jpg', mimeType: 'image/jpeg', buffer: Buffer.concat([file.subarray(0, 2), app1, file.subarray(2)]) };
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('no Chromium on PATH; name it with CHROMIUM=/path/to/chromium');
}

// The page's server, on a free port; isolated: with the headers that allow threads.
async function startServer(isolated) {
  const args = [join(root, 'web/serve.mjs'), '0'];
  if (!isolated) args.push('--not-isolated');
  const server = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    server.stdout.once('data', (data) => resolve(String(data).trim()));
    server.once('exit', (code) => reject(new Error(`the server stopped (${code})`)));
  });
  return { url, stop: () => server.kill() };
}

// A black square PNG of side x side pixels, one bit each: a few kilobytes for
// more pixels than the page takes.
function hugePng(side) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => (bytes.reduce((c, b) => crcTable[(c ^ b) & 255] ^ (c >>> 8), 0xffffffff) ^ 0xffffffff) >>> 0;
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const framed = Buffer.alloc(body.length + 8);
    framed.writeUInt32BE(data.length, 0);
    body.copy(framed, 4);
    framed.writeUInt32BE(crc(body), body.length + 4);
    return framed;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 1; // one bit a pixel, grey
  const rows = Buffer.alloc(side * (1 + Math.ceil(side / 8)));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

let browser;
let scratch;
let servers;
const native = {};

before(async () => {
  scratch = temporaryFolder();
  servers = { isolated: await startServer(true), plain: await startServer(false) };
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--disable-quic'],
  });
  native.default = nativePoster(photograph, [], scratch.folder);
  native.levels4 = nativePoster(photograph, ['--levels', '4'], scratch.folder);
});

after(async () => {
  await browser?.close();
  servers?.isolated.stop();
  servers?.plain.stop();
  scratch?.remove();
});

const state = (page) => page.evaluate(() => document.body.dataset.state);
const waitForState = (page, names, timeout = 60_000) => page.waitForFunction(
  (wanted) => wanted.includes(document.body.dataset.state), names, { timeout });

async function openPage(server, viewport = { width: 1280, height: 900 }) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(server.url);
  await waitForState(page, ['idle', 'error']);
  assert.equal(await state(page), 'idle', await page.textContent('#message'));
  return { context, page, errors };
}

async function openPhotograph(page) {
  await page.setInputFiles('#file', photograph);
  await page.waitForFunction(() => document.getElementById('after-caption').textContent === 'after (preview)');
}

// The after canvas's pixels, as the person sees them.
const shownPixels = (page) => page.evaluate(() => {
  const canvas = document.getElementById('after');
  return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
});

// The full-size poster's pixels, read back from the page.
const fullPixels = async (page) => Uint8ClampedArray.from(await page.evaluate(
  () => Array.from(window.posterinkPage.full.pixels)));

async function renderFull(page) {
  await page.click('#render');
  await waitForState(page, ['done', 'error', 'cancelled']);
  assert.equal(await state(page), 'done', await page.textContent('#message'));
}

// Starts a long render (the widest smoothing window), cancels it, and renders
// the library's look once more.
async function cancelThenRenderAgain(page) {
  await page.fill('#knob-smooth_radius ~ input[type=number]', '15');
  await page.dispatchEvent('#knob-smooth_radius ~ input[type=number]', 'change');
  await page.click('#render');
  await waitForState(page, ['rendering']);
  await page.click('#cancel');
  await waitForState(page, ['cancelled', 'done', 'error']);
  assert.equal(await state(page), 'cancelled');
  assert.equal(await page.textContent('#status'), 'Cancelled.');
  await page.click('#reset');
  await renderFull(page);
  assert.equal(differingBytes(await fullPixels(page), native.default.data), 0);
}

describe('the page, cross-origin isolated (threads)', () => {
  let session;
  before(async () => { session = await openPage(servers.isolated); });
  after(async () => { await session.context.close(); });

  test('it is isolated and renders on more than one thread where the machine has cores', async () => {
    const { page } = session;
    assert.equal(await page.evaluate(() => self.crossOriginIsolated), true);
    const about = await page.textContent('#about');
    const cores = await page.evaluate(() => navigator.hardwareConcurrency);
    if (cores > 1) assert.match(about, /on \d+ threads/);
  });

  test('a control for every knob of the module, each with a label', async () => {
    const { page } = session;
    const knobs = await page.evaluate(() => [...document.querySelectorAll('#knobs .field')].map((f) => f.dataset.knob));
    const { load } = await import(join(root, 'wasm/index.js'));
    const posterink = await load({ wasmBinary: readFileSync(join(root, 'wasm/dist/posterink-core.wasm')) });
    assert.deepEqual(knobs, posterink.knobs.map((k) => k.name));
    for (const knob of posterink.knobs) {
      const input = page.locator(`#knob-${knob.name}`);
      assert.ok((await input.evaluate((el) => el.labels.length)) > 0, `${knob.name} has no label`);
    }
    const styles = await page.$$eval('#style option', (options) => options.map((o) => o.value));
    assert.deepEqual(styles, posterink.styles.map((s) => s.name));
  });

  test('the photograph through the file input, rendered with the library\'s look, equals the native poster', async () => {
    const { page } = session;
    await openPhotograph(page);
    await renderFull(page);
    const pixels = await fullPixels(page);
    assert.equal(differingBytes(pixels, native.default.data), 0);
    assert.match(await page.textContent('#command'), /^posterink astronaut\.bmp astronaut-poster\.png$/);
  });

  test('the downloaded PNG holds the rendered pixels and is named after the input', async () => {
    const { page } = session;
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-png')]);
    assert.equal(download.suggestedFilename(), 'astronaut-poster.png');
    const path = join(scratch.folder, 'download.png');
    await download.saveAs(path);
    assert.equal(readFileSync(path)[25], 2, 'an opaque poster is saved as RGB, as the tool saves it');
    const png = PNG.sync.read(readFileSync(path));
    assert.equal(png.width, 512);
    assert.equal(png.height, 512);
    assert.equal(differingBytes(Uint8ClampedArray.from(png.data), native.default.data), 0);
  });

  test('the JPEG download is a JPEG named after the input', async () => {
    const { page } = session;
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-jpeg')]);
    assert.equal(download.suggestedFilename(), 'astronaut-poster.jpg');
    const path = join(scratch.folder, 'download.jpg');
    await download.saveAs(path);
    const bytes = readFileSync(path);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff]);
  });

  test('a slider moved by the keyboard changes the preview, and the full render equals the native tool\'s', async () => {
    const { page } = session;
    const before = await shownPixels(page);
    await page.focus('#knob-levels');
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
    assert.equal(await page.inputValue('#knob-levels'), '4');
    await page.waitForFunction(() => document.getElementById('after-caption').textContent === 'after (preview)');
    await page.waitForFunction((old) => {
      const canvas = document.getElementById('after');
      const now = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return now.length !== old.length || now.some((v, i) => v !== old[i]);
    }, before);
    assert.equal(await page.isDisabled('#save-png'), true, 'the old poster can no longer be saved');
    assert.match(await page.textContent('#command'), /^posterink --levels 4 astronaut\.bmp astronaut-poster\.png$/);
    await renderFull(page);
    assert.equal(differingBytes(await fullPixels(page), native.levels4.data), 0);
  });

  test('a full render is cancelled through the shared flag, and the next one runs', async () => {
    const { page } = session;
    await cancelThenRenderAgain(page);
  });

  test('a corrupt file gives the message, and the page goes on', async () => {
    const { page } = session;
    await page.setInputFiles('#file', { name: 'broken.jpg', mimeType: 'image/jpeg',
      buffer: Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.from('not really a photograph')]) });
    await waitForState(page, ['error']);
    assert.match(await page.textContent('#message'), /“broken\.jpg” cannot be opened: this browser cannot decode it/);
    assert.equal(await page.isVisible('#message'), true);
  });

  test('a picture dropped on the page or pasted into it is opened', async () => {
    const { page } = session;
    const bytes = [...readFileSync(photograph)];
    for (const how of ['drop', 'paste']) {
      await page.evaluate(({ bytes, how, name }) => {
        const data = new DataTransfer();
        data.items.add(new File([new Uint8Array(bytes)], name, { type: 'image/bmp' }));
        const event = how === 'drop'
          ? new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true })
          : new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
        document.body.dispatchEvent(event);
      }, { bytes, how, name: `${how}.bmp` });
      await page.waitForFunction((text) => document.getElementById('picture-info').textContent.startsWith(text),
        `${how}.bmp: 512 × 512 pixels`);
    }
  });

  test('a picture past the size limit gives the message with the limit', async () => {
    const { page } = session;
    const limit = await page.evaluate(() => Number(/Limit: ([\d.]+) megapixels/.exec(
      document.getElementById('about').textContent)[1]));
    const side = Math.ceil(Math.sqrt(limit * 1e6)) + 8;
    await page.setInputFiles('#file', { name: 'huge.png', mimeType: 'image/png', buffer: hugePng(side) });
    await waitForState(page, ['error', 'ready']);
    assert.equal(await page.textContent('#message'), `“huge.png” is ${side} × ${side} pixels ` +
      `(${(side * side / 1e6).toFixed(1)} megapixels): too large for this page, whose limit is ${limit} megapixels. ` +
      'Scale it down first.');
  });

  test('a JPEG is turned upright by its EXIF orientation', async () => {
    const { page } = session;
    await page.setInputFiles('#file', rotatedJpeg(scratch.folder, 64, 24));
    await waitForState(page, ['ready', 'error']);
    assert.match(await page.textContent('#picture-info'), /^wide\.jpg: 24 × 64 pixels/);
  });

  test('the README\'s screenshot', async () => {
    const { page } = session;
    await page.setViewportSize({ width: 1280, height: 820 });
    await openPhotograph(page);
    await page.selectOption('#style', { index: 0 });
    await renderFull(page);
    await page.evaluate(() => window.scrollTo(0, 0));
    const path = process.env.POSTERINK_SCREENSHOT || join(scratch.folder, 'page.png');
    await page.screenshot({ path });
    assert.ok(readFileSync(path).length > 10_000);
  });

  test('no script error on the page', () => {
    assert.deepEqual(session.errors, []);
  });
});

describe('the page without cross-origin isolation (one worker)', () => {
  let session;
  before(async () => { session = await openPage(servers.plain); });
  after(async () => { await session.context.close(); });

  test('one thread, the same poster, and a cancel that ends the worker', async () => {
    const { page } = session;
    assert.equal(await page.evaluate(() => self.crossOriginIsolated), false);
    assert.match(await page.textContent('#about'), /on 1 thread \(the page is not cross-origin isolated\)/);
    await openPhotograph(page);
    await renderFull(page);
    assert.equal(differingBytes(await fullPixels(page), native.default.data), 0);
    await cancelThenRenderAgain(page);
  });

  test('on a phone screen nothing runs off the side and the controls follow the picture', async () => {
    const phone = await openPage(servers.plain, { width: 390, height: 844 });
    try {
      await openPhotograph(phone.page);
      const layout = await phone.page.evaluate(() => ({
        overflow: document.documentElement.scrollWidth - window.innerWidth,
        viewerBottom: document.getElementById('viewer').getBoundingClientRect().bottom,
        controlsTop: document.getElementById('controls').getBoundingClientRect().top,
      }));
      assert.ok(layout.overflow <= 0, `the page is ${layout.overflow} px wider than the screen`);
      assert.ok(layout.controlsTop >= layout.viewerBottom, 'the controls come below the picture');
    } finally {
      await phone.context.close();
    }
  });

  test('once loaded, the page works offline', async () => {
    const { context, page } = session;
    await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null);
    await page.reload();
    await waitForState(page, ['idle']);
    await context.setOffline(true);
    try {
      await page.reload();
      await waitForState(page, ['idle', 'error']);
      assert.equal(await state(page), 'idle');
      await openPhotograph(page);
      await renderFull(page);
      assert.equal(differingBytes(await fullPixels(page), native.default.data), 0);
    } finally {
      await context.setOffline(false);
    }
  });
});
