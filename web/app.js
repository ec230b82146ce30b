// The page: open a picture, tune the look on a live preview, get the
// full-size poster in a worker and save it. The controls are made from the
// knob table and the styles the module reports, so a knob added to the
// library appears here by itself.
//
// While a knob moves, the preview is a quick render of the picture reduced to
// about PREVIEW_PIXELS: outlines and edges found at that size are not those of
// the full size, so it is labelled rough. Once the knobs rest, the full-size
// poster is rendered in the background and shown reduced to the size it is
// seen at, by area averaging: what the page then shows is what a download gives.
import { commandLine } from './posterink/index.js';
import { openPicture, pngFile } from './formats.js';

const PREVIEW_PIXELS = 400_000;
// The pause after the last change at which the knobs count as resting.
const REST_MILLISECONDS = 400;
const $ = (id) => document.getElementById(id);

const state = {
  name: 'picture',
  width: 0,
  height: 0,
  source: null,        // full-size RGBA pixels, Uint8ClampedArray
  preview: null,       // {pixels, width, height}, the source reduced for the live preview
  picture: 0,          // counts the pictures opened, so that a late render of a previous one is dropped
  knobs: [],
  styles: [],
  maxPixels: 0,
  look: {},            // the style's name and every knob's value
  full: null,          // {pixels, width, height, key}, the last full-size poster
  shown: null,         // what the after canvas holds: {kind: 'rough' | 'full', key, width, height}
  renderId: 0,
};

const lookKey = (look) => JSON.stringify(look);

function setState(name) {
  document.body.dataset.state = name;
}

function showMessage(text) {
  const box = $('message');
  box.textContent = text || '';
  box.hidden = !text;
}

// ---- Which knobs the page offers, in what order and words ---------------------

// The few knobs people change first, as the knob table marks them, come with
// the style; the others are folded away.
const isFirstKnob = (knob) => knob.primary;

// What each knob does, for someone who has never heard of a Sobel filter; a
// knob not named here is explained by the table's own line.
const PLAIN_WORDS = {
  levels: 'How many shades of red, green and blue the poster keeps. Fewer gives larger, flatter areas. ' +
    'Not used while Colours is above 0.',
  smooth_radius: 'How far the smoothing reaches before the colours are flattened: more gives calmer, larger ' +
    'areas (and takes longer). 0 turns smoothing off.',
  sigma_space: 'How evenly the smoothing weighs the pixels within its reach: more spreads it further.',
  sigma_colour: 'How different two colours may be and still be smoothed together: less keeps more detail, ' +
    'more blends it away.',
  outline: 'Dark lines along the edges of shapes.',
  edge_threshold: 'How strong an edge must be to get a line: more gives fewer lines. ' +
    'Not used while Auto threshold is on.',
  outline_width: 'How thick the lines are: each step adds a pixel on each side of a line.',
  darken: 'How dark the lines are: 0 hides them, 255 draws them black.',
  edge_source: 'Where the lines are looked for: in the photograph itself, or in the smoothed picture, ' +
    'where texture makes fewer of them.',
  blur_edges: 'Blur a little before looking for edges, so that fine texture and noise make no lines.',
  thin_edges: 'Follow each edge with one thin connected line, instead of marking every strong pixel.',
  auto_threshold: 'Let the picture decide how strong an edge must be, instead of Edge threshold.',
  edge_share: 'With Auto threshold: roughly what percent of the picture is strong enough to start a line. ' +
    'More gives more lines.',
  brush: 'The shape that thickens the lines: a square, or a round brush for softer ends and corners.',
  smooth_outlines: 'Soft line edges: pixels a line only partly covers are darkened only partly.',
  full_range: 'Spread the shades from pure black to pure white, instead of keeping them inside the range.',
  colours: 'Use this many colours picked from the picture itself, instead of Levels. 0 uses Levels.',
};
const plainWords = (knob) => PLAIN_WORDS[knob.name] || knob.description;

function labelOf(knob) {
  const words = knob.name.replace(/_/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

// ---- Workers -------------------------------------------------------------

// A worker with its module loaded: resolves with the module's description.
function startWorker(threads) {
  const worker = new Worker(new URL('render-worker.js', import.meta.url), { type: 'module' });
  const ready = new Promise((resolve, reject) => {
    worker.addEventListener('message', function onReady(event) {
      if (event.data.type === 'ready') resolve(event.data);
      else if (event.data.type === 'failed') reject(new Error(event.data.message));
      else return;
      worker.removeEventListener('message', onReady);
    });
    worker.addEventListener('error', (event) => reject(new Error(event.message || 'the worker did not start')));
  });
  worker.postMessage({ type: 'init', threads });
  return { worker, ready };
}

const isolated = self.crossOriginIsolated === true;
const fullThreads = isolated ? Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 16)) : 1;
const preview = startWorker(1);
let full = null;
let fullJob = null;    // {id, key, picture, resolve, reject, cancelBuffer, byPerson}

function watchFull(entry) {
  entry.worker.addEventListener('message', (event) => {
    const m = event.data;
    if (!fullJob || m.id !== fullJob.id) return;
    if (m.type === 'progress') $('progress').value = m.fraction;
    else if (m.type === 'done') fullJob.resolve(m);
    else if (m.type === 'error') fullJob.reject(m);
  });
}

function startFullWorker() {
  full = startWorker(fullThreads);
  watchFull(full);
  full.ready.catch((error) => showMessage(`Full-size renders cannot run here: ${error.message}`));
}
startFullWorker();

// ---- The live preview ------------------------------------------------------

let previewBusy = false;
let previewWanted = false;

function requestPreview() {
  if (!state.preview) return;
  if (previewBusy) {
    previewWanted = true;
    return;
  }
  previewBusy = true;
  previewWanted = false;
  const { pixels, width, height } = state.preview;
  const copy = pixels.slice();
  preview.worker.postMessage({ type: 'render', id: ++state.renderId, pixels: copy.buffer, width, height,
    look: state.look }, [copy.buffer]);
  preview.pending = { key: lookKey(state.look), picture: state.picture };
}

preview.worker.addEventListener('message', (event) => {
  const m = event.data;
  if (m.type !== 'done' && m.type !== 'error') return;
  previewBusy = false;
  const current = preview.pending.picture === state.picture;
  if (m.type === 'done' && current) {
    // The full-size poster of this look, once there, is never replaced by a rougher one.
    const key = preview.pending.key;
    if (!(state.full && state.full.key === key) && key === lookKey(state.look)) {
      drawAfter(new Uint8ClampedArray(m.pixels), m.width, m.height, { kind: 'rough', key });
    }
  } else if (m.type === 'error' && current) {
    showMessage(`The preview failed: ${m.message}`);
  }
  if (previewWanted) requestPreview();
});

// ---- Opening a picture -------------------------------------------------------

async function openFile(file) {
  if (!file) return;
  // The size limit and the controls come with the module.
  await preview.ready;
  showMessage('');
  setState('decoding');
  forgetPicture();
  let picture;
  try {
    picture = await openPicture(file, state.maxPixels);
  } catch (error) {
    setState('error');
    showMessage(`“${file.name || 'The pasted picture'}” cannot be opened: ${error.message}`);
    return;
  }
  const { bitmap, width, height } = picture;
  if (width * height > state.maxPixels) {
    bitmap.close();
    setState('error');
    showMessage(`“${file.name}” is ${width} × ${height} pixels (${(width * height / 1e6).toFixed(1)} megapixels): ` +
      `too large for this page, whose limit is ${state.maxPixels / 1e6} megapixels. Scale it down first.`);
    return;
  }
  // The bitmap's pixels, read back where the decoding module did not give them.
  let pixels = picture.pixels;
  if (!pixels) try {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    pixels = context.getImageData(0, 0, width, height).data;
  } catch (error) {
    bitmap.close();
    setState('error');
    showMessage(`“${file.name}” is ${width} × ${height} pixels, more than this device's memory holds for the page ` +
      `(the page's limit is ${state.maxPixels / 1e6} megapixels; less memory may be available here).`);
    return;
  }
  state.sourceName = file.name || 'pasted.png';
  state.name = (file.name || 'pasted').replace(/\.[^.]*$/, '') || 'picture';
  state.width = width;
  state.height = height;
  state.source = pixels;
  state.decoded = { decodedBy: picture.decodedBy, milliseconds: picture.milliseconds };
  state.full = null;
  state.preview = reduce(bitmap, width, height);
  drawBefore(bitmap, width, height);
  bitmap.close();
  $('viewer').hidden = false;
  $('picture-info').textContent = `${file.name || 'pasted picture'}: ${width} × ${height} pixels, ` +
    `${picture.decodedBy}; rough preview at ${state.preview.width} × ${state.preview.height}.`;
  layoutView();
  lookChanged();
}

function reduce(bitmap, width, height) {
  const scale = Math.min(1, Math.sqrt(PREVIEW_PIXELS / (width * height)));
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(1, Math.round(height * scale));
  const canvas = new OffscreenCanvas(w, h);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.imageSmoothingQuality = 'high';
  context.drawImage(bitmap, 0, 0, w, h);
  return { pixels: context.getImageData(0, 0, w, h).data, width: w, height: h };
}

function drawBefore(bitmap, width, height) {
  const canvas = $('before');
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').drawImage(bitmap, 0, 0);
}

$('file').addEventListener('change', (event) => openFile(event.target.files[0]));
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  openFile(event.dataTransfer.files[0]);
});
document.addEventListener('paste', (event) => {
  const item = [...event.clipboardData.items].find((i) => i.kind === 'file');
  if (item) openFile(item.getAsFile());
});

// The picture open until now, gone from the page: a picture that fails to
// open must not leave the previous one under its message, as if it were it.
function forgetPicture() {
  state.picture++;
  stopFull();
  clearTimeout(restTimer);
  state.source = null;
  state.preview = null;
  state.full = null;
  state.shown = null;
  state.width = 0;
  state.height = 0;
  state.sourceName = undefined;
  state.name = 'picture';
  $('viewer').hidden = true;
  for (const canvas of [$('before'), $('after')]) {
    canvas.width = 0;
    canvas.height = 0;
  }
  $('progress').value = 0;
  $('status').textContent = '';
  updateSaved();
  updateCommand();
}

// ---- Viewing -------------------------------------------------------------------

const compareMode = () => document.querySelector('input[name=compare]:checked').value;
const zoomMode = () => document.querySelector('input[name=zoom]:checked').value;

// The after canvas: the rough preview, or the full-size poster reduced to
// the device pixels it covers (whole at 100 %).
function drawAfter(pixels, width, height, shown) {
  const canvas = $('after');
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
  state.shown = { ...shown, width, height };
  $('viewer').dataset.shows = shown.kind;
  $('after-caption').textContent = shown.kind === 'full' ? 'after' : 'after (rough preview)';
  layoutView();
  updateStatus();
}

// Device pixels of the after canvas as laid out now.
function shownSize() {
  const canvas = $('after');
  const ratio = window.devicePixelRatio || 1;
  return {
    width: Math.max(1, Math.round(parseFloat(canvas.style.width) * ratio)),
    height: Math.max(1, Math.round(parseFloat(canvas.style.height) * ratio)),
  };
}

function showFull() {
  const poster = state.full;
  if (!poster || poster.key !== lookKey(state.look)) return;
  const size = zoomMode() === 'actual' ? poster : shownSize();
  if (size.width >= poster.width || size.height >= poster.height) {
    drawAfter(poster.pixels, poster.width, poster.height, { kind: 'full', key: poster.key });
  } else {
    drawAfter(areaAverage(poster.pixels, poster.width, poster.height, size.width, size.height),
      size.width, size.height, { kind: 'full', key: poster.key });
  }
}

// The full poster is shown again at a new size once the window stops changing.
let reshowTimer = 0;
function reshowIfResized() {
  const shown = state.shown;
  if (!shown || shown.kind !== 'full' || !state.full) return;
  const wanted = zoomMode() === 'actual' || shownSize().width >= state.full.width ? state.full : shownSize();
  if (wanted.width === shown.width && wanted.height === shown.height) return;
  clearTimeout(reshowTimer);
  reshowTimer = setTimeout(showFull, 150);
}

// RGBA pixels of w x h reduced to width x height, each new pixel the mean of
// the area of the old ones it covers (a pixel on a border shared by its
// share): how a picture looks seen smaller, thin lines turning faint rather
// than vanishing or staying black as sampling would make them.
function areaAverage(pixels, w, h, width, height) {
  // For each old column (row), the new one it begins in and its share there;
  // the rest of it, if any, falls into the next.
  const spans = (from, to) => {
    const into = new Int32Array(from);
    const share = new Float32Array(from);
    for (let i = 0; i < from; i++) {
      into[i] = Math.floor((i * to) / from);
      share[i] = Math.min(1, ((into[i] + 1) * from - i * to) / to);
    }
    return { into, share };
  };
  const columns = spans(w, width);
  const rows = spans(h, height);
  const sums = new Float32Array(width * height * 4);
  const row = new Float32Array(width * 4);
  for (let y = 0; y < h; y++) {
    row.fill(0);
    for (let x = 0, p = y * w * 4; x < w; x++, p += 4) {
      const q = columns.into[x] * 4;
      const a = columns.share[x];
      for (let c = 0; c < 4; c++) row[q + c] += pixels[p + c] * a;
      if (a < 1) for (let c = 0; c < 4; c++) row[q + 4 + c] += pixels[p + c] * (1 - a);
    }
    const first = rows.into[y] * width * 4;
    const b = rows.share[y];
    for (let i = 0; i < width * 4; i++) sums[first + i] += row[i] * b;
    if (b < 1) for (let i = 0; i < width * 4; i++) sums[first + width * 4 + i] += row[i] * (1 - b);
  }
  const area = (w / width) * (h / height);
  const out = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < out.length; i++) out[i] = Math.round(sums[i] / area);
  return out;
}

function layoutView() {
  if (!state.width) return;
  const stage = $('stage');
  const frames = $('frames');
  const compare = compareMode();
  const zoom = zoomMode();
  frames.className = compare;
  stage.className = zoom;
  $('split-label').hidden = compare !== 'split';
  const across = compare === 'side' ? 2 : 1;
  let scale = 1;
  stage.style.height = '';
  if (zoom === 'fit') {
    // Fitted, the stage shrinks to the picture, at most its usual height.
    const gap = compare === 'side' ? 4 : 0;
    scale = Math.min((stage.clientWidth - gap) / (state.width * across), stage.clientHeight / state.height, 1);
    stage.style.height = `${Math.max(1, Math.floor(state.height * scale))}px`;
  }
  const w = `${Math.max(1, Math.floor(state.width * scale))}px`;
  const h = `${Math.max(1, Math.floor(state.height * scale))}px`;
  for (const canvas of [$('before'), $('after')]) {
    canvas.style.width = w;
    canvas.style.height = h;
  }
  frames.style.width = compare === 'side' ? 'max-content' : w;
  const split = $('split').value;
  document.querySelector('#frames .after').style.clipPath = compare === 'split' ? `inset(0 0 0 ${split}%)` : '';
  $('split-line').style.left = `${split}%`;
  reshowIfResized();
}

// At 100 % the view starts where the eye was: at the split line (or at the
// middle of the before picture side by side), halfway down.
function startActualView() {
  const stage = $('stage');
  const across = compareMode() === 'split' ? Number($('split').value) / 100 : 0.5;
  stage.scrollLeft = Math.round(state.width * across - stage.clientWidth / 2);
  stage.scrollTop = Math.round((state.height - stage.clientHeight) / 2);
}

for (const input of document.querySelectorAll('input[name=compare], #split')) {
  input.addEventListener('input', layoutView);
}
for (const input of document.querySelectorAll('input[name=zoom]')) {
  input.addEventListener('input', () => {
    layoutView();
    if (zoomMode() === 'actual') startActualView();
  });
}
addEventListener('resize', layoutView);

// On the stage: fitted and split, dragging (or the arrow keys) moves the split
// line; at 100 %, dragging or the arrow keys pan.
{
  const stage = $('stage');
  let drag = null;
  const moveSplit = (event) => {
    const box = $('before').getBoundingClientRect();
    const percent = Math.round(((event.clientX - box.left) / box.width) * 1000) / 10;
    $('split').value = String(Math.min(100, Math.max(0, percent)));
    layoutView();
  };
  const splitting = () => zoomMode() === 'fit' && compareMode() === 'split';
  stage.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, y: event.clientY, left: stage.scrollLeft, top: stage.scrollTop };
    stage.setPointerCapture(event.pointerId);
    if (splitting()) moveSplit(event);
  });
  stage.addEventListener('pointermove', (event) => {
    if (!drag) return;
    if (splitting()) {
      moveSplit(event);
      return;
    }
    stage.scrollLeft = drag.left - (event.clientX - drag.x);
    stage.scrollTop = drag.top - (event.clientY - drag.y);
  });
  stage.addEventListener('pointerup', () => { drag = null; });
  stage.addEventListener('pointercancel', () => { drag = null; });
  stage.addEventListener('keydown', (event) => {
    if (splitting() && (event.key === 'ArrowLeft' || event.key === 'ArrowRight')) {
      event.preventDefault();
      const step = (event.shiftKey ? 10 : 2) * (event.key === 'ArrowLeft' ? -1 : 1);
      $('split').value = String(Math.min(100, Math.max(0, Number($('split').value) + step)));
      layoutView();
      return;
    }
    const step = event.shiftKey ? 200 : 40;
    const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
    if (!moves[event.key]) return;
    event.preventDefault();
    stage.scrollBy(moves[event.key][0], moves[event.key][1]);
  });
}

// ---- Controls from the knob table ------------------------------------------------

function stepOf(knob) {
  return knob.kind === 'real' ? 0.1 : 1;
}

// The smallest value a control offers: a real knob's minimum of 0 is exclusive.
function lowestOf(knob) {
  return knob.kind === 'real' && knob.minimum === 0 ? stepOf(knob) : knob.minimum;
}

function buildControls() {
  const styleSelect = $('style');
  for (const style of state.styles) {
    const option = document.createElement('option');
    option.value = style.name;
    option.textContent = style.name;
    option.title = style.description;
    styleSelect.append(option);
  }
  styleSelect.addEventListener('change', () => applyStyle(styleSelect.value));

  for (const knob of state.knobs) ($(isFirstKnob(knob) ? 'knobs-first' : 'knobs-more')).append(knobField(knob));
  $('more-count').textContent = String(state.knobs.filter((k) => !isFirstKnob(k)).length);
  $('reset').addEventListener('click', () => applyStyle(state.look.style));
}

// One knob's control: its name, the control, and what it does in plain words
// (with the tool's option, for those who will script it).
function knobField(knob) {
  const field = document.createElement('div');
  field.className = `field ${knob.kind}`;
  field.dataset.knob = knob.name;
  const id = `knob-${knob.name}`;
  const hint = document.createElement('p');
  hint.className = 'hint';
  hint.id = `${id}-hint`;
  const option = document.createElement('code');
  option.textContent = knob.option;
  hint.append(`${plainWords(knob)} `, option);
  const label = document.createElement('label');
  if (knob.kind === 'boolean') {
    const input = document.createElement('input');
    input.type = 'checkbox';
    input.id = id;
    input.setAttribute('aria-describedby', hint.id);
    input.addEventListener('change', () => setKnob(knob, input.checked ? 1 : 0));
    label.append(input, ` ${labelOf(knob)}`);
    field.append(label, hint);
  } else if (knob.kind === 'choice') {
    label.htmlFor = id;
    label.textContent = labelOf(knob);
    const select = document.createElement('select');
    select.id = id;
    select.setAttribute('aria-describedby', hint.id);
    (knob.choices || []).forEach((choice, index) => {
      const item = document.createElement('option');
      item.value = String(index);
      item.textContent = choice;
      select.append(item);
    });
    select.addEventListener('change', () => setKnob(knob, Number(select.value)));
    field.append(label, select, hint);
  } else {
    label.htmlFor = id;
    label.textContent = labelOf(knob);
    const row = document.createElement('div');
    row.className = 'row';
    const range = document.createElement('input');
    range.type = 'range';
    range.id = id;
    const number = document.createElement('input');
    number.type = 'number';
    number.setAttribute('aria-label', `${labelOf(knob)}, value`);
    for (const input of [range, number]) {
      input.min = String(lowestOf(knob));
      input.max = String(knob.maximum);
      input.step = String(stepOf(knob));
      input.setAttribute('aria-describedby', hint.id);
    }
    range.addEventListener('input', () => setKnob(knob, Number(range.value)));
    number.addEventListener('change', () => {
      const value = Number(number.value);
      if (Number.isFinite(value) && value >= lowestOf(knob) && value <= knob.maximum) setKnob(knob, value);
      else number.value = String(state.look[knob.name]);
    });
    row.append(range, number);
    field.append(label, row, hint);
  }
  return field;
}

function applyStyle(name) {
  const style = state.styles.find((s) => s.name === name) || state.styles[0];
  const values = style ? style.values : Object.fromEntries(state.knobs.map((k) => [k.name, k.default]));
  state.look = { style: style ? style.name : undefined };
  for (const knob of state.knobs) state.look[knob.name] = values[knob.name] ?? knob.default;
  $('style').value = style ? style.name : '';
  $('style-hint').textContent = style ? style.description : '';
  showControls();
  lookChanged();
}

function setKnob(knob, value) {
  state.look[knob.name] = value;
  showControls();
  lookChanged();
}

function showControls() {
  for (const knob of state.knobs) {
    const value = state.look[knob.name];
    const input = $(`knob-${knob.name}`);
    if (knob.kind === 'boolean') input.checked = value !== 0;
    else if (knob.kind === 'choice') input.value = String(value);
    else {
      input.value = String(value);
      input.nextSibling.value = String(value);
    }
  }
}

// A new look: the rough preview at once, the full size once the knobs rest
// (or at once, when the last full-size poster is of this look).
function lookChanged() {
  stopFull();
  updateSaved();
  updateCommand();
  if (state.full && state.full.key === lookKey(state.look)) {
    $('progress').value = 1;
    setState('done');
    showFull();
    return;
  }
  if (state.source) setState('ready');
  $('progress').value = 0;
  updateStatus();
  requestPreview();
  awaitRest();
}

function updateCommand() {
  $('command').textContent = commandLine(state.knobs, state.look, state.sourceName || 'photo.jpg',
    `${state.name}-poster.png`);
}

// ---- Rest: the full-size render in the background -----------------------------

let restTimer = 0;
let holding = false;     // a pointer is down on a control, as while dragging a slider

// After a Cancel the page waits for the Render button, or for a new look.
function awaitRest() {
  clearTimeout(restTimer);
  if (!state.source) return;
  restTimer = setTimeout(() => {
    if (!holding && document.body.dataset.state !== 'cancelled') fullRender();
  }, REST_MILLISECONDS);
}

$('controls').addEventListener('pointerdown', (event) => {
  if (event.target.matches('input, select')) holding = true;
});
for (const name of ['pointerup', 'pointercancel']) {
  document.addEventListener(name, () => {
    if (!holding) return;
    holding = false;
    awaitRest();
  });
}

// Starts the full-size render of the look, unless it is there or on its way;
// a render of an older look is stopped first, and this one follows it.
function fullRender() {
  clearTimeout(restTimer);
  if (!state.source) return;
  const key = lookKey(state.look);
  if (state.full && state.full.key === key) return;
  if (fullJob) {
    stopFull();
    fullJob.next = true;
    fullJob.byPerson = false;
    return;
  }
  const look = { ...state.look };
  const cancelBuffer = isolated ? new SharedArrayBuffer(4) : null;
  const id = ++state.renderId;
  const picture = state.picture;
  $('progress').value = 0;
  setState('rendering');
  const copy = state.source.slice();
  new Promise((resolve, reject) => {
    fullJob = { id, key, picture, resolve, reject, cancelBuffer, next: false, stopping: false, byPerson: false };
    full.worker.postMessage({ type: 'render', id, pixels: copy.buffer, width: state.width, height: state.height,
      look, cancel: cancelBuffer, progress: true }, [copy.buffer]);
    updateStatus();
  }).then((m) => {
    if (picture !== state.picture) return;
    state.full = { pixels: new Uint8ClampedArray(m.pixels), width: m.width, height: m.height, key,
      milliseconds: m.milliseconds };
    if (key !== lookKey(state.look)) return;
    $('progress').value = 1;
    setState('done');
    showFull();
  }, (m) => {
    if (picture !== state.picture) return;
    if (m.status !== 'cancelled') {
      showMessage(`The render failed: ${m.message}`);
      setState('error');
    } else if (fullJob.byPerson) {
      setState('cancelled');
    } else if (document.body.dataset.state === 'rendering') {
      setState('ready');
    }
    // A render stopped because the look went back to the poster there keeps its full bar.
    if (!(state.full && state.full.key === lookKey(state.look))) $('progress').value = 0;
  }).finally(() => {
    const again = fullJob.next && !fullJob.byPerson;
    fullJob = null;
    updateSaved();
    updateStatus();
    if (again) fullRender();
  });
}

// Stops the running full-size render: always, or if it is not of the look
// and picture now shown.
function stopFull(always = false) {
  if (!fullJob || fullJob.stopping) return;
  if (!always && fullJob.key === lookKey(state.look) && fullJob.picture === state.picture) return;
  fullJob.stopping = true;
  if (fullJob.cancelBuffer) {
    Atomics.store(new Int32Array(fullJob.cancelBuffer), 0, 1);
    return;
  }
  // Without shared memory the running module cannot be told: end its worker
  // and start another.
  const job = fullJob;
  full.worker.terminate();
  startFullWorker();
  job.reject({ status: 'cancelled', message: 'cancelled' });
}

// The Cancel button: the render stops, and the bar empties.
function cancelFull() {
  if (!fullJob) return;
  clearTimeout(restTimer);
  fullJob.byPerson = true;
  stopFull(true);
  $('progress').value = 0;
  updateStatus();
}

$('render').addEventListener('click', fullRender);
$('cancel').addEventListener('click', cancelFull);

// The line beside the progress bar, and which of Render and Cancel may be pressed.
function updateStatus() {
  const key = lookKey(state.look);
  const ready = !!state.full && state.full.key === key;
  const running = !!fullJob && !fullJob.stopping && fullJob.key === key;
  $('render').disabled = !state.source || ready || running;
  $('cancel').disabled = !running;
  const threads = `${fullThreads} thread${fullThreads > 1 ? 's' : ''}`;
  let text = '';
  if (!state.source) text = '';
  else if (ready && state.shown && state.shown.kind === 'full') {
    text = `Full size, made in ${(state.full.milliseconds / 1000).toFixed(1)} s: what you see is what you download.`;
  } else if (running) text = `Rendering ${state.width} × ${state.height} on ${threads}…`;
  else if (document.body.dataset.state === 'cancelled') text = 'Cancelled.';
  else if (document.body.dataset.state !== 'error') {
    text = 'A rough preview while you adjust; the full size follows when you stop.';
  }
  $('status').textContent = text;
}

// ---- Saving ---------------------------------------------------------------------

function updateSaved() {
  const ready = !!state.full && state.full.key === lookKey(state.look);
  $('save-png').disabled = !ready;
  $('save-jpeg').disabled = !ready;
}

async function save(type, extension) {
  const { pixels, width, height } = state.full;
  // A PNG as the tool writes it (RGB for an opaque poster), not the canvas's
  // RGBA; the canvas's where the decoding module cannot be loaded.
  let blob = type === 'image/png' ? await pngFile(pixels, width, height).catch(() => null) : null;
  if (!blob) {
    const canvas = new OffscreenCanvas(width, height);
    canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
    const quality = Math.min(100, Math.max(1, Number($('quality').value) || 92)) / 100;
    blob = await canvas.convertToBlob({ type, quality });
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = `${state.name}-poster.${extension}`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10_000);
}

$('save-png').addEventListener('click', () => save('image/png', 'png'));
$('save-jpeg').addEventListener('click', () => save('image/jpeg', 'jpg'));

// ---- Start ----------------------------------------------------------------------

preview.ready.then((info) => {
  state.knobs = info.knobs;
  state.styles = info.styles;
  state.maxPixels = info.maxPixels;
  buildControls();
  // The style that is the library's own look comes first if there is one.
  const own = info.styles.find((s) => info.knobs.every((k) => s.values[k.name] === k.default));
  applyStyle((own || info.styles[0] || {}).name);
  $('controls').hidden = false;
  $('about').textContent = `PosterInk ${info.version} in WebAssembly; full-size renders on ${fullThreads} ` +
    `thread${fullThreads > 1 ? 's' : ''}${isolated ? '' : ' (the page is not cross-origin isolated)'}. Limit: ` +
    `${info.maxPixels / 1e6} megapixels. Nothing leaves this machine.`;
  setState('idle');
}, (error) => {
  setState('error');
  showMessage(`The poster engine could not be loaded: ${error.message}`);
});

if ('serviceWorker' in navigator && location.protocol !== 'file:') {
  // Keeps the page and the module for use offline.
  navigator.serviceWorker.register('sw.js').catch(() => {});
}

// For scripts driving the page: the last full-size poster, the look, and
// whether the picture shown is the full-size poster of that look.
window.posterinkPage = {
  get full() { return state.full; },
  get look() { return { ...state.look }; },
  get rested() {
    return !!state.shown && state.shown.kind === 'full' && state.shown.key === lookKey(state.look);
  },
  get source() { return state.source && { pixels: state.source, width: state.width, height: state.height, ...state.decoded }; },
};
