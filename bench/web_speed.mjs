// The page's speed beside the native tool's, and the module's size: a
// 12-megapixel photograph (the bundled sample scaled up) rendered with the
// library's look by the page in headless Chromium on one worker, and by the
// posterink tool on one thread (-t 1, reading and writing the BMP included),
// and by the page cross-origin isolated, on a thread per core: the median and
// the quickest of seven runs each, the tool's in turn with the page's. Then
// the module's files, compressed.
//
//     node bench/web_speed.mjs [TOOL]      (default: build/bin/posterink)
//
// Needs wasm/build.sh run first, and tests/web's packages (npm ci there).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const root = fileURLToPath(new URL('..', import.meta.url));
const tool = process.argv[2] || join(root, 'build/bin/posterink');
const { chromium } = createRequire(join(root, 'tests/web/package.json'))('playwright-core');
const [width, height] = [4000, 3000];
const runs = 7;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// The quickest run is the one least disturbed by the machine's other work.
const quickest = (values) => Math.min(...values);

const work = mkdtempSync(join(tmpdir(), 'posterink-web-speed-'));
try {
  const photo = join(work, 'photo.bmp');
  execFileSync('python3', [join(root, 'tools/scale_bmp.py'), join(root, 'examples/astronaut.bmp'), photo,
    String(width), String(height)]);

  const native = [];
  const runTool = () => {
    const started = process.hrtime.bigint();
    execFileSync(tool, ['-t', '1', photo, join(work, 'native.bmp')]);
    native.push(Number(process.hrtime.bigint() - started) / 1e6);
  };

  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || execFileSync('which', ['chromium'], { encoding: 'utf8' }).trim(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync'],
  });
  // The page served plainly renders on one worker; cross-origin isolated, on
  // a thread per core. Beside the one worker, the tool runs in turn with the
  // page, so that the machine's other work slows both alike.
  const pageRuns = async (isolated, between) => {
    const args = [join(root, 'web/serve.mjs'), '0'];
    if (!isolated) args.push('--not-isolated');
    const server = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    const url = await new Promise((resolve) => server.stdout.once('data', (d) => resolve(String(d).trim())));
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.state === 'idle');
    const threads = /on (\d+) thread/.exec(await page.textContent('#about'))[1];
    await page.setInputFiles('#file', photo);
    await page.waitForFunction(() => document.body.dataset.state === 'ready', null, { timeout: 120_000 });
    const times = [];
    for (let i = 0; i < runs; i++) {
      between();
      await page.click('#render');
      await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state), null,
        { timeout: 300_000 });
      times.push(await page.evaluate(() => window.posterinkPage.full.milliseconds));
      await page.evaluate(() => { document.body.dataset.state = 'ready'; });
    }
    await context.close();
    server.kill();
    return { threads, times };
  };
  const single = await pageRuns(false, runTool);
  const threaded = await pageRuns(true, () => {});
  const version = browser.version();
  await browser.close();

  const n = median(native);
  const b = median(single.times);
  const t = median(threaded.times);
  console.log(`${width} x ${height}, the library's look, median of ${runs}:`);
  console.log(`  native tool, one thread:    ${n.toFixed(0)} ms  (${native.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`  page, one worker (Chromium ${version}): ${b.toFixed(0)} ms  (${single.times.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`  ratio page / native:        ${(b / n).toFixed(2)} (of the medians), ${(quickest(single.times) / quickest(native)).toFixed(2)} (of the quickest runs)`);
  console.log(`  page, isolated, ${threaded.threads} threads: ${t.toFixed(0)} ms  (${threaded.times.map((v) => v.toFixed(0)).join(', ')})`);

  console.log('module files (bytes: raw, gzip -9, brotli):');
  const sizes = (names) => {
    const data = Buffer.concat(names.map((name) => readFileSync(join(root, 'wasm/dist', name))));
    const gzip = gzipSync(data, { level: 9 }).length;
    const brotli = brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    console.log(`  ${names.join(' + ')}: ${data.length}, ${gzip}, ${brotli}`);
  };
  sizes(['posterink-core.js', 'posterink-core.wasm']);
  sizes(['posterink-threads.js', 'posterink-threads.wasm', 'posterink-threads.worker.js']);
  sizes(['posterink-core.js', 'posterink-core.wasm', 'posterink-threads.js', 'posterink-threads.wasm',
    'posterink-threads.worker.js']);
} finally {
  rmSync(work, { recursive: true, force: true });
}
