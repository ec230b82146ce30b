// The page in headless Chromium, served on 127.0.0.1: a photograph opened
// through the page's own file input, posters against the native tool's and
// the command line the page prints, a control moved, a render cancelled, a
// corrupt file, the PNG download, the controls' look and order, the zoom, the
// phone layout, offline use, the README's screenshot, and what the page shows
// once the knobs rest against the full-size poster on photographs.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';
import { decodeBmp, differingBytes, nativePoster, root, temporaryFolder, tool, writeBmp } from './support.mjs';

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

// The module under Node, for its knob table and styles.
let library;
async function posterinkModule() {
  const { load } = await import(join(root, 'wasm/index.js'));
  library ??= await load({ wasmBinary: readFileSync(join(root, 'wasm/dist/posterink-core.wasm')) });
  return library;
}
const waitForState = (page, names, timeout = 60_000) => page.waitForFunction(
  (wanted) => wanted.includes(document.body.dataset.state), names, { timeout });

async function openPage(server, settings = { viewport: { width: 1280, height: 900 } }) {
  const context = await browser.newContext({ acceptDownloads: true, ...settings });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(server.url);
  await waitForState(page, ['idle', 'error']);
  assert.equal(await state(page), 'idle', await page.textContent('#message'));
  return { context, page, errors };
}

// Longer than the page waits for the knobs to rest, 0.4 s.
const REST_AND_SOME = 800;

// Once the knobs rest, the page renders the full size by itself and shows it.
const waitForRest = (page, timeout = 120_000) => page.waitForFunction(
  () => window.posterinkPage.rested || ['error', 'cancelled'].includes(document.body.dataset.state), null, { timeout });

async function openPhotograph(page, file = photograph) {
  await page.setInputFiles('#file', file);
  await waitForRest(page);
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
  await waitForRest(page);
  assert.equal(await state(page), 'done', await page.textContent('#message'));
}

// Scrolled to a control, the control is on screen and the whole picture too.
async function pictureStaysInView(page, selector) {
  await page.locator(selector).scrollIntoViewIfNeeded();
  const boxes = await page.evaluate((selector) => {
    const box = (element) => element.getBoundingClientRect().toJSON();
    return { stage: box(document.getElementById('stage')), control: box(document.querySelector(selector)),
      height: window.innerHeight };
  }, selector);
  assert.ok(boxes.stage.top >= 0 && boxes.stage.bottom <= boxes.height, `the picture is out of view: ${JSON.stringify(boxes)}`);
  assert.ok(boxes.control.top >= boxes.stage.bottom || boxes.control.right <= boxes.stage.left ||
    boxes.control.left >= boxes.stage.right, 'the control is under the picture');
  assert.ok(boxes.control.top >= 0 && boxes.control.bottom <= boxes.height, 'the control is out of view');
}

// Scrolled to, the element is what a tap at its middle meets, on screen.
async function reachable(page, selector) {
  await page.locator(selector).scrollIntoViewIfNeeded();
  const hit = await page.evaluate((selector) => {
    const element = document.querySelector(selector);
    const box = element.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    return x >= 0 && x <= innerWidth && y >= 0 && y <= innerHeight && element.contains(document.elementFromPoint(x, y));
  }, selector);
  assert.ok(hit, `${selector} cannot be reached`);
}

// A long render (the widest smoothing window), started by the knobs coming
// to rest, is cancelled: the bar empties and nothing starts again by itself
// until the Render button; then the library's look once more.
async function cancelThenRenderAgain(page) {
  await page.fill('#knob-smooth_radius ~ input[type=number]', '15');
  await page.dispatchEvent('#knob-smooth_radius ~ input[type=number]', 'change');
  await waitForState(page, ['rendering']);
  await page.click('#cancel');
  await waitForState(page, ['cancelled', 'done', 'error']);
  assert.equal(await state(page), 'cancelled');
  assert.equal(await page.textContent('#status'), 'Cancelled.');
  assert.equal(await page.evaluate(() => document.getElementById('progress').value), 0, 'the bar is empty again');
  assert.equal(await page.isDisabled('#cancel'), true);
  assert.equal(await page.isDisabled('#save-png'), true);
  await page.waitForTimeout(REST_AND_SOME);
  assert.equal(await state(page), 'cancelled', 'no render starts again by itself');
  await page.click('#render');
  await waitForState(page, ['rendering', 'done']);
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

  test('a control for every knob of the module the page can give, each with a label and words', async () => {
    const { page } = session;
    const knobs = await page.evaluate(() => [...document.querySelectorAll('[data-knob]')].map((f) => f.dataset.knob));
    const posterink = await posterinkModule();
    assert.deepEqual([...knobs].sort(), posterink.knobs.map((k) => k.name).sort());
    // The size of a palette no control can give: any value above 0 would make the poster black.
    assert.equal(knobs.includes('palette_size'), false);
    for (const knob of posterink.knobs) {
      // The label is the knob's name in words, as in Python and the tool's option.
      const label = await page.locator(`#knob-${knob.name}`).evaluate((el) => el.labels[0]?.textContent.trim());
      assert.equal(label?.toLowerCase().replace(/ /g, '_'), knob.name);
      const hint = await page.textContent(`#knob-${knob.name}-hint`);
      assert.ok(hint.includes(knob.option), `${knob.name}'s words name its option`);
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

  test('disabled buttons look disabled', async () => {
    const { page } = session;
    const looks = await page.evaluate(() => Object.fromEntries(['render', 'cancel', 'save-png', 'save-jpeg'].map((id) => {
      const button = document.getElementById(id);
      const style = getComputedStyle(button);
      return [id, { disabled: button.disabled, opacity: Number(style.opacity), cursor: style.cursor }];
    })));
    assert.deepEqual([looks.render.disabled, looks.cancel.disabled, looks['save-png'].disabled], [true, true, false]);
    for (const look of Object.values(looks)) {
      if (look.disabled) assert.ok(look.opacity <= 0.5 && look.cursor === 'not-allowed', JSON.stringify(looks));
      else assert.ok(look.opacity === 1 && look.cursor === 'pointer', JSON.stringify(looks));
    }
  });

  test('shown: the render and download, the style and the knobs people change first; the rest folded', async () => {
    const { page } = session;
    const order = await page.evaluate(() => {
      const all = [...document.querySelectorAll('#style, #render, #save-png, [data-knob]')];
      return all.map((element) => ({ what: element.dataset.knob || element.id, shown: element.checkVisibility() }));
    });
    const posterink = await posterinkModule();
    const first = posterink.knobs.filter((k) => k.primary).map((k) => k.name);
    assert.deepEqual(order.filter((o) => o.shown).map((o) => o.what), ['render', 'save-png', 'style', ...first]);
    assert.ok(first.length <= 8, `${first.length} knobs shown: ${first.join(' ')}`);
    await pictureStaysInView(page, `#knob-${first.at(-1)}`);
    await page.click('#more summary');
    await pictureStaysInView(page, '#knob-full_range');
    await page.click('#more summary');
    await page.evaluate(() => window.scrollTo(0, 0));
  });

  test('the command line the page prints makes the page\'s poster from a PNG', async () => {
    const { page } = session;
    const bmp = decodeBmp(readFileSync(photograph));
    const png = join(scratch.folder, 'astronaut.png');
    writeFileSync(png, PNG.sync.write(Object.assign(new PNG({ width: bmp.width, height: bmp.height }),
      { data: Buffer.from(bmp.data) })));
    await openPhotograph(page, png);
    await page.selectOption('#style', 'comic');
    await page.fill('#knob-darken ~ input[type=number]', '200');
    await page.dispatchEvent('#knob-darken ~ input[type=number]', 'change');
    await renderFull(page);
    const line = await page.textContent('#command');
    const words = line.split(' ');
    assert.deepEqual([words[0], ...words.slice(-2)], ['posterink', 'astronaut.png', 'astronaut-poster.png']);
    assert.ok(words.includes('200'), line);
    execFileSync(tool, words.slice(1), { cwd: scratch.folder, stdio: ['ignore', 'ignore', 'pipe'] });
    const made = PNG.sync.read(readFileSync(join(scratch.folder, 'astronaut-poster.png')));
    assert.equal(differingBytes(Uint8ClampedArray.from(made.data), await fullPixels(page)), 0);
    await page.selectOption('#style', 'classic');
    await openPhotograph(page);
  });

  test('a slider moved by the keyboard changes the preview, and the full render equals the native tool\'s', async () => {
    const { page } = session;
    const before = await shownPixels(page);
    // Whether the old poster could still be saved, the moment each move is made.
    await page.evaluate(() => {
      window.savableAtMove = [];
      document.getElementById('knob-levels').addEventListener('input', () => {
        window.savableAtMove.push(!document.getElementById('save-png').disabled);
      });
    });
    await page.focus('#knob-levels');
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
    assert.equal(await page.inputValue('#knob-levels'), '4');
    assert.deepEqual(await page.evaluate(() => window.savableAtMove), [false, false, false, false],
      'the old poster can no longer be saved');
    await renderFull(page);
    await page.waitForFunction((old) => {
      const canvas = document.getElementById('after');
      const now = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return now.length !== old.length || now.some((v, i) => v !== old[i]);
    }, before);
    assert.match(await page.textContent('#command'), /^posterink --levels 4 astronaut\.bmp astronaut-poster\.png$/);
    assert.equal(differingBytes(await fullPixels(page), native.levels4.data), 0);
  });

  test('a full render is cancelled through the shared flag, and the next one runs', async () => {
    const { page } = session;
    await cancelThenRenderAgain(page);
  });

  test('back to the look of the poster there, the page shows it at once and the render of the other look stops', async () => {
    const { page } = session;
    const radius = await page.inputValue('#knob-smooth_radius');
    const setRadius = async (value) => {
      await page.fill('#knob-smooth_radius ~ input[type=number]', value);
      await page.dispatchEvent('#knob-smooth_radius ~ input[type=number]', 'change');
    };
    await setRadius('15');
    await waitForState(page, ['rendering']);
    await setRadius(radius);
    assert.equal(await page.evaluate(() => window.posterinkPage.rested), true);
    await page.waitForTimeout(REST_AND_SOME);
    assert.deepEqual(await page.evaluate(() => [document.body.dataset.state, document.getElementById('progress').value,
      window.posterinkPage.rested]), ['done', 1, true]);
    assert.equal(differingBytes(await fullPixels(page), native.default.data), 0);
  });

  test('a corrupt file gives the message, and the page goes on', async () => {
    const { page } = session;
    await page.setInputFiles('#file', { name: 'broken.jpg', mimeType: 'image/jpeg',
      buffer: Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.from('not really a photograph')]) });
    await waitForState(page, ['error']);
    assert.match(await page.textContent('#message'), /“broken\.jpg” cannot be opened: this browser cannot decode it/);
    assert.equal(await page.isVisible('#message'), true);
    // The picture open before is gone, not left under the message as if it were broken.jpg.
    assert.equal(await page.isVisible('#viewer'), false);
    assert.equal(await page.evaluate(() => window.posterinkPage.full), null);
    assert.equal(await page.isDisabled('#save-png'), true);
    assert.match(await page.textContent('#command'), /^posterink photo\.jpg picture-poster\.png$/);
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
    await page.evaluate(() => {
      document.activeElement?.blur();
      window.scrollTo(0, 0);
    });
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

  test('on a phone nothing runs off the side, the picture stays in view, and render and download are in reach', async () => {
    const phone = await openPage(servers.plain, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
      deviceScaleFactor: 2 });
    const { page } = phone;
    try {
      assert.equal(await page.isVisible('#drop-hint'), false, 'a touch screen is not offered drop or paste');
      await openPhotograph(page);
      const layout = await page.evaluate(() => ({
        overflow: document.documentElement.scrollWidth - window.innerWidth,
        viewerBottom: document.getElementById('viewer').getBoundingClientRect().bottom,
        controlsTop: document.getElementById('controls').getBoundingClientRect().top,
      }));
      assert.ok(layout.overflow <= 0, `the page is ${layout.overflow} px wider than the screen`);
      assert.ok(layout.controlsTop >= layout.viewerBottom, 'the controls come below the picture');
      await pictureStaysInView(page, '#knob-darken');
      for (const id of ['#render', '#save-png', '#save-jpeg']) await reachable(page, id);
      const [download] = await Promise.all([page.waitForEvent('download'), page.tap('#save-png')]);
      assert.equal(download.suggestedFilename(), 'astronaut-poster.png');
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

// Five photographs of Debian's mate-backgrounds (1920 x 1280 to 2560 x 1920),
// opened at their own size.
const PHOTOGRAPHS = ['Storm', 'LadyBird', 'Garden', 'Wood', 'YellowFlower']
  .map((name) => `/usr/share/backgrounds/mate/nature/${name}.jpg`);

// In the page: the brightness of what the after canvas shows, and of the
// full-size poster reduced to that size by area averaging, kept under name.
function keepBrightness(name) {
  const brightness = (rgba) => {
    const plane = new Float64Array(rgba.length / 4);
    for (let i = 0; i < plane.length; i++) {
      plane[i] = 0.299 * rgba[4 * i] + 0.587 * rgba[4 * i + 1] + 0.114 * rgba[4 * i + 2];
    }
    return plane;
  };
  // Each new pixel the mean over the rectangle of old ones it covers, the
  // old pixels on its border weighed by the part inside.
  const areaMean = (plane, w, h, width, height) => {
    const out = new Float64Array(width * height);
    const scaleX = w / width;
    const scaleY = h / height;
    for (let y = 0; y < height; y++) {
      const top = y * scaleY;
      const bottom = top + scaleY;
      for (let x = 0; x < width; x++) {
        const left = x * scaleX;
        const right = left + scaleX;
        let sum = 0;
        for (let j = Math.floor(top); j < Math.min(h, Math.ceil(bottom)); j++) {
          const dy = Math.min(bottom, j + 1) - Math.max(top, j);
          for (let i = Math.floor(left); i < Math.min(w, Math.ceil(right)); i++) {
            sum += plane[j * w + i] * dy * (Math.min(right, i + 1) - Math.max(left, i));
          }
        }
        out[y * width + x] = sum / (scaleX * scaleY);
      }
    }
    return out;
  };
  const canvas = document.getElementById('after');
  const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const poster = window.posterinkPage.full;
  window.kept = window.kept || {};
  window.kept[name] = {
    width: canvas.width,
    height: canvas.height,
    shown: brightness(shown),
    full: areaMean(brightness(poster.pixels), poster.width, poster.height, canvas.width, canvas.height),
  };
}

// The share of pixels the outlines lower by 16 or more in brightness, against
// the same look without outlines: in what the page shows, and in the full
// size seen at that size.
function outlinedShares() {
  const { outlined, plain } = window.kept;
  if (outlined.width !== plain.width || outlined.height !== plain.height) throw new Error('the view changed size');
  const share = (a, b) => a.reduce((n, v, i) => n + (b[i] - v >= 16 ? 1 : 0), 0) / a.length;
  return { shown: share(outlined.shown, plain.shown), full: share(outlined.full, plain.full),
    width: outlined.width, height: outlined.height };
}

describe('what the page shows once the knobs rest, against the full-size poster, on photographs', () => {
  let session;
  before(async () => { session = await openPage(servers.isolated); });
  after(async () => { await session.context.close(); });

  for (const path of PHOTOGRAPHS) {
    test(`${path.replace(/.*\//, '')}: the outlined share within 20 % of the full size's, in classic and comic`, async (t) => {
      const { page } = session;
      await openPhotograph(page, path);
      for (const style of ['classic', 'comic']) {
        await page.selectOption('#style', style);
        await renderFull(page);
        await page.evaluate(keepBrightness, 'outlined');
        await page.uncheck('#knob-outline');
        await renderFull(page);
        await page.evaluate(keepBrightness, 'plain');
        const shares = await page.evaluate(outlinedShares);
        t.diagnostic(`${style} at ${shares.width} x ${shares.height}: shown ${(shares.shown * 100).toFixed(2)} %, ` +
          `full size ${(shares.full * 100).toFixed(2)} %`);
        assert.ok(shares.full > 0.005, `${style}: hardly any outlines at all (${shares.full})`);
        assert.ok(Math.abs(shares.shown - shares.full) <= 0.2 * shares.full, `${style}: ${JSON.stringify(shares)}`);
      }
    });
  }

  test('at 100 % the view starts at the split line, halfway down', async () => {
    const { page } = session;
    await page.evaluate(() => {
      const split = document.getElementById('split');
      split.value = '30';
      split.dispatchEvent(new Event('input'));
    });
    await page.check('input[name=zoom][value=actual]');
    const view = await page.evaluate(() => {
      const stage = document.getElementById('stage');
      const { width, height } = window.posterinkPage.full;
      return { x: stage.scrollLeft + stage.clientWidth / 2, y: stage.scrollTop + stage.clientHeight / 2, width, height };
    });
    assert.ok(Math.abs(view.x - 0.3 * view.width) <= 2 && Math.abs(view.y - view.height / 2) <= 2, JSON.stringify(view));
    await page.check('input[name=zoom][value=fit]');
  });
});
