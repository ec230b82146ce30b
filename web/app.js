// The page: open a picture, tune the look on a live preview, render it at
// full size in a worker and save it. The controls are made from the knob table
// and the styles the module reports, so a knob added to the library appears
// here by itself.
import { commandLine } from './posterink/index.js';
import { openPicture, pngFile } from './formats.js';

const PREVIEW_PIXELS = 400_000;
const $ = (id) => document.getElementById(id);

const state = {
  name: 'picture',
  width: 0,
  height: 0,
  source: null,        // full-size RGBA pixels, Uint8ClampedArray
  preview: null,       // {pixels, width, height}, the source reduced for the live preview
  knobs: [],
  styles: [],
  maxPixels: 0,
  look: {},            // the style's name and every knob's value
  full: null,          // {pixels, width, height, key}, the last full-size poster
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
let fullJob = null;    // {id, resolve, reject, cancelBuffer}

function watchFull(entry) {
  entry.worker.addEventListener('message', (event) => {
    const m = event.data;
    if (!fullJob || m.id !== fullJob.id) return;
    if (m.type === 'progress') $('progress').value = m.fraction;
    else if (m.type === 'done') fullJob.resolve(m);
    else if (m.type === 'error') fullJob.reject(m);
  });
}

function startFull() {
  full = startWorker(fullThreads);
  watchFull(full);
  full.ready.catch((error) => showMessage(`Full-size renders cannot run here: ${error.message}`));
}
startFull();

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
  const key = lookKey(state.look);
  preview.worker.postMessage({ type: 'render', id: ++state.renderId, pixels: copy.buffer, width, height,
    look: state.look }, [copy.buffer]);
  preview.pending = key;
}

preview.worker.addEventListener('message', (event) => {
  const m = event.data;
  if (m.type !== 'done' && m.type !== 'error') return;
  previewBusy = false;
  if (m.type === 'done') {
    const showingFull = state.full && state.full.key === lookKey(state.look);
    if (!showingFull) drawAfter(new Uint8ClampedArray(m.pixels), m.width, m.height, 'after (preview)');
  } else {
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
    `${picture.decodedBy}; preview at ${state.preview.width} × ${state.preview.height}.`;
  updateSaved();
  updateCommand();
  layoutView();
  setState('ready');
  requestPreview();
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

function drawAfter(pixels, width, height, caption) {
  const canvas = $('after');
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
  $('after-caption').textContent = caption;
  layoutView();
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

// ---- Viewing -------------------------------------------------------------------

function layoutView() {
  if (!state.width) return;
  const stage = $('stage');
  const frames = $('frames');
  const compare = document.querySelector('input[name=compare]:checked').value;
  const zoom = document.querySelector('input[name=zoom]:checked').value;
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
    stage.style.height = `${Math.ceil(state.height * scale) + 2}px`;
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
}

for (const input of document.querySelectorAll('input[name=compare], input[name=zoom], #split')) {
  input.addEventListener('input', layoutView);
}
addEventListener('resize', layoutView);

// Panning at 100 %: drag with a pointer, or the arrow keys on the focused stage.
{
  const stage = $('stage');
  let drag = null;
  stage.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, y: event.clientY, left: stage.scrollLeft, top: stage.scrollTop };
    stage.setPointerCapture(event.pointerId);
  });
  stage.addEventListener('pointermove', (event) => {
    if (!drag) return;
    stage.scrollLeft = drag.left - (event.clientX - drag.x);
    stage.scrollTop = drag.top - (event.clientY - drag.y);
  });
  stage.addEventListener('pointerup', () => { drag = null; });
  stage.addEventListener('keydown', (event) => {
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

  const box = $('knobs');
  for (const knob of state.knobs) {
    const field = document.createElement('div');
    field.className = `field ${knob.kind}`;
    field.dataset.knob = knob.name;
    const id = `knob-${knob.name}`;
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.id = `${id}-hint`;
    hint.textContent = `${knob.description} (${knob.option})`;
    if (knob.kind === 'boolean') {
      const label = document.createElement('label');
      const input = document.createElement('input');
      input.type = 'checkbox';
      input.id = id;
      input.setAttribute('aria-describedby', hint.id);
      input.addEventListener('change', () => setKnob(knob, input.checked ? 1 : 0));
      label.append(input, ` ${labelOf(knob)}`);
      field.append(label, hint);
    } else if (knob.kind === 'choice') {
      const label = document.createElement('label');
      label.htmlFor = id;
      label.textContent = labelOf(knob);
      const select = document.createElement('select');
      select.id = id;
      select.setAttribute('aria-describedby', hint.id);
      (knob.choices || []).forEach((choice, index) => {
        const option = document.createElement('option');
        option.value = String(index);
        option.textContent = choice;
        select.append(option);
      });
      select.addEventListener('change', () => setKnob(knob, Number(select.value)));
      field.append(label, select, hint);
    } else {
      const label = document.createElement('label');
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
    box.append(field);
  }
  $('reset').addEventListener('click', () => applyStyle(state.look.style));
}

function labelOf(knob) {
  const words = knob.name.replace(/_/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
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

function lookChanged() {
  updateSaved();
  updateCommand();
  requestPreview();
}

function updateCommand() {
  $('command').textContent = commandLine(state.knobs, state.look, state.sourceName || 'photo.jpg',
    `${state.name}-poster.png`);
}

// ---- The full-size render --------------------------------------------------------

function fullRender() {
  if (!state.source || fullJob) return Promise.resolve();
  const look = { ...state.look };
  const key = lookKey(look);
  const cancelBuffer = isolated ? new SharedArrayBuffer(4) : null;
  const id = ++state.renderId;
  $('render').disabled = true;
  $('cancel').disabled = false;
  $('progress').value = 0;
  $('status').textContent = `Rendering ${state.width} × ${state.height} on ${fullThreads} thread${fullThreads > 1 ? 's' : ''}…`;
  setState('rendering');
  const copy = state.source.slice();
  return new Promise((resolve, reject) => {
    fullJob = { id, resolve, reject, cancelBuffer };
    full.worker.postMessage({ type: 'render', id, pixels: copy.buffer, width: state.width, height: state.height,
      look, cancel: cancelBuffer, progress: true }, [copy.buffer]);
  }).then((m) => {
    state.full = { pixels: new Uint8ClampedArray(m.pixels), width: m.width, height: m.height, key,
      milliseconds: m.milliseconds };
    if (key === lookKey(state.look)) drawAfter(state.full.pixels, m.width, m.height, 'after');
    $('status').textContent = `Done in ${(m.milliseconds / 1000).toFixed(2)} s.`;
    $('progress').value = 1;
    setState('done');
  }, (m) => {
    const cancelled = m.status === 'cancelled';
    $('status').textContent = cancelled ? 'Cancelled.' : '';
    if (!cancelled) showMessage(`The render failed: ${m.message}`);
    setState(cancelled ? 'cancelled' : 'error');
  }).finally(() => {
    fullJob = null;
    $('render').disabled = false;
    $('cancel').disabled = true;
    updateSaved();
  });
}

function cancelFull() {
  if (!fullJob) return;
  if (fullJob.cancelBuffer) {
    Atomics.store(new Int32Array(fullJob.cancelBuffer), 0, 1);
    return;
  }
  // Without shared memory the running module cannot be told: end its worker
  // and start another.
  const job = fullJob;
  full.worker.terminate();
  startFull();
  job.reject({ status: 'cancelled', message: 'cancelled' });
}

$('render').addEventListener('click', fullRender);
$('cancel').addEventListener('click', cancelFull);

// ---- Saving ---------------------------------------------------------------------

function updateSaved() {
  const ready = !!state.full && state.full.key === lookKey(state.look) && !fullJob;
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

// For scripts driving the page: the last full-size poster and the look.
window.posterinkPage = {
  get full() { return state.full; },
  get look() { return { ...state.look }; },
  get source() { return state.source && { pixels: state.source, width: state.width, height: state.height, ...state.decoded }; },
};
