// What the module's and the page's tests share: where things are, 24-bit BMP
// files, and the native tool's poster of the same pixels.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = fileURLToPath(new URL('../..', import.meta.url));
// The native tool, built by .ci/web.sh (or named by POSTERINK_TOOL).
export const tool = process.env.POSTERINK_TOOL || join(root, 'build-web-native/bin/posterink');
export const moduleDist = join(root, 'wasm/dist');
// The emscripten build folders of wasm/build.sh (or POSTERINK_WASM_BUILD).
export const wasmBuild = process.env.POSTERINK_WASM_BUILD || join(root, 'build-wasm');

export function temporaryFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'posterink-web-'));
  return { folder, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

// RGBA pixels (top row first) as a 24-bit bottom-up BMP file; alpha is dropped.
export function encodeBmp(rgba, width, height) {
  const stride = (width * 3 + 3) & ~3;
  const file = Buffer.alloc(54 + stride * height);
  file.write('BM', 0, 'ascii');
  file.writeUInt32LE(file.length, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(24, 28);
  file.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; y++) {
    const row = 54 + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) {
      const p = (y * width + x) * 4;
      file[row + x * 3] = rgba[p + 2];
      file[row + x * 3 + 1] = rgba[p + 1];
      file[row + x * 3 + 2] = rgba[p];
    }
  }
  return file;
}

// A 24-bit BMP file's pixels as opaque RGBA, top row first.
export function decodeBmp(file) {
  const offset = file.readUInt32LE(10);
  const width = file.readInt32LE(18);
  const signedHeight = file.readInt32LE(22);
  if (file.readUInt16LE(28) !== 24) throw new Error('not a 24-bit BMP');
  const height = Math.abs(signedHeight);
  const stride = (width * 3 + 3) & ~3;
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    const row = offset + (signedHeight > 0 ? height - 1 - y : y) * stride;
    for (let x = 0; x < width; x++) {
      const p = (y * width + x) * 4;
      rgba[p] = file[row + x * 3 + 2];
      rgba[p + 1] = file[row + x * 3 + 1];
      rgba[p + 2] = file[row + x * 3];
      rgba[p + 3] = 255;
    }
  }
  return { data: rgba, width, height };
}

// The native tool's poster of a BMP file, with the options of a posterink
// command line (as the module's commandLine writes it, without its file names).
export function nativePoster(bmpPath, options, folder) {
  const output = join(folder, `native-${Math.random().toString(36).slice(2)}.bmp`);
  execFileSync(tool, [...options, bmpPath, output], { stdio: ['ignore', 'ignore', 'pipe'] });
  const poster = decodeBmp(readFileSync(output));
  rmSync(output);
  return poster;
}

// The options of a command line from commandLine(knobs, values, "IN", "OUT").
export function optionsOf(line) {
  const words = line.split(' ');
  if (words[0] !== 'posterink' || words.at(-2) !== 'IN' || words.at(-1) !== 'OUT') {
    throw new Error(`unexpected command line: ${line}`);
  }
  return words.slice(1, -2);
}

// How many RGB bytes differ, alpha left out.
export function differingBytes(a, b) {
  if (a.length !== b.length) throw new Error(`sizes differ: ${a.length} and ${b.length}`);
  let count = 0;
  for (let i = 0; i < a.length; i++) if ((i & 3) !== 3 && a[i] !== b[i]) count++;
  return count;
}

export function writeBmp(folder, name, rgba, width, height) {
  const path = join(folder, name);
  writeFileSync(path, encodeBmp(rgba, width, height));
  return path;
}

// Chromium, from CHROMIUM or the PATH.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('no Chromium on PATH; name it with CHROMIUM=/path/to/chromium');
}

// The page's server (web/serve.mjs, cross-origin isolated) on a free port.
export async function startPageServer() {
  const server = spawn(process.execPath, [join(root, 'web/serve.mjs'), '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    server.stdout.once('data', (data) => resolve(String(data).trim()));
    server.once('exit', (code) => reject(new Error(`the server stopped (${code})`)));
  });
  return { url, stop: () => server.kill() };
}
