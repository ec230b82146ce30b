// The WebAssembly module alone under Node, with its .wasm bytes handed in:
// posters of small pictures against the native tool's, the knob table, errors,
// progress and cancellation.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  decodeBmp, differingBytes, moduleDist, nativePoster, optionsOf, root, temporaryFolder, wasmBuild, writeBmp,
} from './support.mjs';

const { load, commandLine, PosterInkError } = await import(join(root, 'wasm/index.js'));

let posterink;
let scratch;
before(async () => {
  posterink = await load({ wasmBinary: readFileSync(join(moduleDist, 'posterink-core.wasm')) });
  scratch = temporaryFolder();
});
after(() => scratch.remove());

// A fixed pseudo-random sequence, so that a failure can be reproduced.
function noise(width, height, seed) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  let s = seed;
  for (let i = 0; i < rgba.length; i++) {
    s = (s * 1103515245 + 12345) >>> 0;
    rgba[i] = (i & 3) === 3 ? 255 : s >>> 24;
  }
  return rgba;
}

function pattern(width, height, f) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      rgba.set([...f(x, y), 255], (y * width + x) * 4);
    }
  }
  return rgba;
}

function crop(picture, left, top, width, height) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    const from = ((top + y) * picture.width + left) * 4;
    rgba.set(picture.data.subarray(from, from + width * 4), y * width * 4);
  }
  return rgba;
}

const astronaut = decodeBmp(readFileSync(join(root, 'examples/astronaut.bmp')));
const pictures = [
  { name: 'one pixel', width: 1, height: 1, rgba: pattern(1, 1, () => [200, 30, 90]) },
  { name: 'one row', width: 9, height: 1, rgba: pattern(9, 1, (x) => [x * 28, 255 - x * 28, 128]) },
  { name: 'one column', width: 1, height: 7, rgba: pattern(1, 7, (x, y) => [y * 36, 10, 250 - y * 30]) },
  { name: 'hard edges', width: 12, height: 10, rgba: pattern(12, 10, (x, y) => ((x >> 2) + (y >> 2)) & 1 ? [250, 250, 250] : [5, 40, 5]) },
  { name: 'noise', width: 33, height: 17, rgba: noise(33, 17, 7) },
  { name: 'photograph', width: 64, height: 48, rgba: crop(astronaut, 200, 120, 64, 48) },
];

const looks = [
  { name: 'the library\'s own look', look: {} },
  { name: 'bold', look: { levels: 4, outline_width: 2, darken: 120 } },
  { name: 'no smoothing', look: { smooth_radius: 0 } },
  { name: 'no outline', look: { outline: false } },
  { name: 'wide soft smoothing', look: { smooth_radius: 7, sigma_space: 6.5, sigma_color: 50.25, edge_threshold: 0 } },
  ...[0, 1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => ({ style: i })),
];

describe('posters against the native tool', () => {
  for (const picture of pictures) {
    test(picture.name, () => {
      const bmp = writeBmp(scratch.folder, `${picture.name.replace(/\W/g, '-')}.bmp`, picture.rgba,
        picture.width, picture.height);
      const table = looks.flatMap((entry) => {
        if (entry.style === undefined) return [entry];
        const style = posterink.styles[entry.style];
        return style ? [{ name: `style ${style.name}`, look: { style: style.name } }] : [];
      });
      for (const { name, look } of table) {
        const options = optionsOf(commandLine(posterink.knobs, posterink.resolve(look), 'IN', 'OUT'));
        const expected = nativePoster(bmp, options, scratch.folder);
        const result = posterink.render(picture.rgba, picture.width, picture.height, look);
        assert.equal(result.width, picture.width);
        assert.equal(result.height, picture.height);
        assert.equal(differingBytes(result.data, expected.data), 0, `${name} (${options.join(' ')})`);
      }
    });
  }
});

describe('the knob table and the styles come from the library', () => {
  test('every knob has a name, an option, a range holding its default', () => {
    assert.ok(posterink.knobs.length > 0);
    for (const knob of posterink.knobs) {
      assert.match(knob.name, /^[a-z_]+$/);
      assert.match(knob.option, /^--[a-z][^\s]*$/);
      assert.ok(knob.minimum <= knob.default && knob.default <= knob.maximum, knob.name);
      assert.equal(posterink.defaults[knob.name], knob.default);
      assert.equal(knob.choices === null, knob.kind !== 'choice', knob.name);
      assert.equal(typeof knob.primary, 'boolean', knob.name);
      for (const alias of knob.aliases) assert.match(alias, /^[a-z_]+$/, knob.name);
    }
    assert.ok(posterink.knobs.some((k) => k.primary) && posterink.knobs.some((k) => !k.primary));
  });

  test('each style gives every knob a value in range', () => {
    assert.ok(posterink.styles.length > 0);
    for (const style of posterink.styles) {
      for (const knob of posterink.knobs) {
        const value = style.values[knob.name];
        assert.ok(value >= knob.minimum && value <= knob.maximum, `${style.name}: ${knob.name} = ${value}`);
      }
    }
  });

  test('the command line names only what differs from the library\'s look', () => {
    assert.equal(commandLine(posterink.knobs, posterink.defaults, 'in.jpg', 'out.png'), 'posterink in.jpg out.png');
    assert.equal(commandLine(posterink.knobs, posterink.defaults, 'my photo.jpg', "it's.png"),
      `posterink 'my photo.jpg' 'it'\\''s.png'`);
  });
});

describe('errors, progress and cancellation', () => {
  const small = pictures[4];

  test('a knob out of range names the knob and changes nothing', () => {
    const levels = posterink.knobs.find((k) => k.name === 'levels');
    assert.throws(() => posterink.render(small.rgba, small.width, small.height, { levels: levels.maximum + 1 }),
      (error) => error instanceof PosterInkError && error.status === 'invalid argument' && /levels/.test(error.message));
  });

  test('a knob named by an alias is that knob, and may be given once', () => {
    for (const knob of posterink.knobs.filter((k) => k.aliases.length > 0)) {
      // The far end of its range, not the library's value.
      const value = knob.maximum;
      const named = posterink.render(small.rgba, small.width, small.height, { [knob.name]: value });
      for (const alias of knob.aliases) {
        const aliased = posterink.render(small.rgba, small.width, small.height, { [alias]: value });
        assert.equal(differingBytes(aliased.data, named.data), 0, `${alias} for ${knob.name}`);
        assert.throws(() => posterink.render(small.rgba, small.width, small.height, { [knob.name]: value, [alias]: value }),
          (error) => error.status === 'invalid argument' && error.message.includes(alias), alias);
      }
    }
  });

  test('unknown knobs and styles, wrong sizes and types are refused', () => {
    const cases = [
      [{ no_such_knob: 1 }, small.width, small.height, small.rgba, /unknown knob/],
      [{ style: 'no such style' }, small.width, small.height, small.rgba, /unknown style/],
      [{}, small.width + 1, small.height, small.rgba, /bytes/],
      [{}, 0, small.height, new Uint8Array(0), /at least 1 x 1/],
      [{}, 2, 2, [1, 2, 3], /Uint8Array/],
    ];
    for (const [look, width, height, data, message] of cases) {
      assert.throws(() => posterink.render(data, width, height, look),
        (error) => error instanceof PosterInkError && error.status === 'invalid argument' && message.test(error.message));
    }
  });

  test('a picture past the limit is refused with the limit in the message', () => {
    const side = Math.ceil(Math.sqrt(posterink.maxPixels)) + 1;
    const fake = { length: side * side * 4 };
    Object.setPrototypeOf(fake, Uint8Array.prototype);
    assert.throws(() => posterink.render(fake, side, side),
      (error) => error.status === 'out of memory' && error.message.includes(`${posterink.maxPixels / 1e6} megapixels`));
  });

  test('progress runs from 0 to 1 without going back', () => {
    const fractions = [];
    posterink.render(astronaut.data, astronaut.width, astronaut.height, {}, { onProgress: (f) => { fractions.push(f); } });
    assert.ok(fractions.length >= 1);
    assert.equal(fractions.at(-1), 1);
    for (let i = 1; i < fractions.length; i++) assert.ok(fractions[i] >= fractions[i - 1]);
    assert.ok(fractions.every((f) => f >= 0 && f <= 1));
  });

  test('a signal aborted during the render, onProgress returning true or throwing, stops it', () => {
    const controller = new AbortController();
    assert.throws(() => posterink.render(astronaut.data, astronaut.width, astronaut.height, {},
      { signal: controller.signal, onProgress: () => { controller.abort(); } }),
    (error) => error.status === 'cancelled');
    assert.throws(() => posterink.render(astronaut.data, astronaut.width, astronaut.height, {},
      { onProgress: () => true }), (error) => error.status === 'cancelled');
    const failure = new Error('from the progress callback');
    assert.throws(() => posterink.render(astronaut.data, astronaut.width, astronaut.height, {},
      { onProgress: () => { throw failure; } }), (error) => error === failure);
    // The module is fine afterwards.
    const again = posterink.render(small.rgba, small.width, small.height);
    assert.equal(again.data.length, small.rgba.length);
  });

  test('an ImageData-like picture is taken, and alpha is kept', () => {
    const rgba = small.rgba.slice();
    for (let i = 3; i < rgba.length; i += 4) rgba[i] = i % 256;
    const result = posterink.render({ data: rgba, width: small.width, height: small.height }, small.width, small.height);
    for (let i = 3; i < rgba.length; i += 4) assert.equal(result.data[i], rgba[i]);
  });
});

test('in WebAssembly, every path of the smoothing equals its plain form compiled there too', () => {
  // WebAssembly's exp is musl's, which differs from glibc's in the last bit of
  // some weights: the fast paths must still agree with the plain form that
  // uses the same exp.
  const program = join(wasmBuild, 'single/tests/posterink_plain_form.cjs');
  const noisy = writeBmp(scratch.folder, 'noise.bmp', noise(96, 64, 11), 96, 64);
  const report = execFileSync(process.execPath, ['--no-experimental-fetch', program,
    join(root, 'examples/astronaut.bmp'), noisy], { encoding: 'utf8' });
  assert.match(report, /certified pass on WASM/);
  const lines = report.split('\n').filter((line) => line.includes('differing bytes'));
  assert.ok(lines.length >= 6, report);
  for (const line of lines) assert.match(line, / 0 differing bytes$/);
});

test('the package installs from its tarball and renders by its own name', () => {
  const project = join(scratch.folder, 'project');
  mkdirSync(project);
  const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'],
    { cwd, encoding: 'utf8' });
  const tarball = npm(['pack', '--pack-destination', scratch.folder, join(root, 'wasm')], project).trim().split('\n').at(-1);
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
  npm(['install', join(scratch.folder, tarball)], project);
  writeFileSync(join(project, 'use.mjs'), `
    import { readFileSync } from 'node:fs';
    import { load } from 'posterink';
    const wasmBinary = readFileSync(new URL(import.meta.resolve('posterink/dist/posterink-core.wasm')));
    const posterink = await load({ wasmBinary });
    const poster = posterink.render(new Uint8Array(6 * 4 * 4).fill(90), 6, 4, { style: posterink.styles[0].name });
    console.log(posterink.version, poster.width, poster.height, poster.data.length);
  `);
  const output = execFileSync(process.execPath, ['use.mjs'], { cwd: project, encoding: 'utf8' });
  assert.equal(output.trim(), `${posterink.version} 6 4 96`);
});
