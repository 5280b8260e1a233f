// The page's side of the web host (host/web/web_host.cpp calls Module.page): the canvas, the
// keys, the waits, the downloads and the end of a run. Each run is a fresh module instance, so
// starting again is a new run without a reload.
//
// Query parameters: test=1 runs the program on a virtual clock from the key script `keys`,
// capturing the canvas at the virtual times `captures` (ms) into telvo.captures; fail=create
// makes saving fail; bench=1 logs the time of every changed frame into telvo.frameTimes.
(function () {
  'use strict';
  const params = new URLSearchParams(location.search);
  const testMode = params.get('test') === '1';
  const width = 720, height = 400;
  const canvas = document.getElementById('screen');
  // The picture leaves colour 0's entry transparent, and the ground canvas beneath it shows that
  // entry's colour: the pulse changes the entry alone 70 times a second, which is then one pixel
  // filled in place of a whole picture put. Both desynchronized: a canvas goes to the screen from
  // the task that drew it, with no page update (style, layout, paint and commit) behind it; the
  // update cost several times the fill in the pulse and more than the drawing in the carousel.
  const groundCanvas = document.getElementById('ground');
  const groundContext = groundCanvas.getContext('2d', { alpha: false, desynchronized: true });
  const context = canvas.getContext('2d', { alpha: true, willReadFrequently: testMode, desynchronized: true });
  let ground = -1;  // the ground's colour, 0xRRGGBB
  function setGround(rgb) {
    if (rgb === ground) return false;
    ground = rgb;
    groundContext.fillStyle = '#' + (0x1000000 + rgb).toString(16).slice(1);
    groundContext.fillRect(0, 0, 1, 1);
    return true;
  }
  // What the page shows, the picture over its ground, as a test reads it: exact, as every pixel
  // of the picture is opaque or transparent.
  let composer = null;
  function shownPixels() {
    if (composer === null) {
      const layer = document.createElement('canvas');
      layer.width = width;
      layer.height = height;
      composer = layer.getContext('2d', { alpha: false, willReadFrequently: true });
      composer.imageSmoothingEnabled = false;
    }
    composer.drawImage(groundCanvas, 0, 0, width, height);
    composer.drawImage(canvas, 0, 0);
    return composer.getImageData(0, 0, width, height).data;
  }
  const endBox = document.getElementById('end');
  const lastWords = document.getElementById('last-words');
  const savedBox = document.getElementById('saved');
  const savedList = document.getElementById('saved-list');

  // What a test or the benchmark reads.
  const telvo = window.telvo = {
    shownPixels: shownPixels,
    state: 'loading', runs: 0, firstFrameMs: null, lastWords: null, status: null,
    captures: [], saved: [],
    frameTimes: params.get('bench') === '1' ? new Float64Array(1 << 16) : null, frameCount: 0,
    // The screen last presented as 25 lines of text (code page 437 outside ASCII as '?').
    screenText() {
      const module = run && run.module;
      if (!module) return '';
      const cells = module._telvo_web_cells();
      let text = '';
      for (let row = 0; row < 25; ++row) {
        for (let column = 0; column < 80; ++column) {
          const c = module.HEAPU8[cells + (row * 80 + column) * 2];
          text += c >= 32 && c < 127 ? String.fromCharCode(c) : c === 0 ? ' ' : '?';
        }
        text += '\n';
      }
      return text;
    },
    // A capture's pixels as base64 RGB, rows top first.
    captureRGB(index) {
      const rgba = telvo.captures[index].rgba;
      const rgb = new Uint8Array(width * height * 3);
      for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
        rgb[j] = rgba[i]; rgb[j + 1] = rgba[i + 1]; rgb[j + 2] = rgba[i + 2];
      }
      let text = '';
      for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
      return btoa(text);
    },
  };

  const encoder = new TextEncoder();
  let run = null;  // the page object of the run in progress

  function newRun() {
    const keys = [];
    const keyTimes = [];  // when each of keys came
    let wake = null;
    let image = null;
    const page = {
      module: null,
      ended: false,
      config: { test: params.get('test'), keys: params.get('keys'), captures: params.get('captures'), fail: params.get('fail') },
      show(heap, pixels, x, y, w, h, groundRGB, presented) {
        if (image === null) image = new ImageData(new Uint8ClampedArray(heap.buffer, pixels, width * height * 4), width, height);
        const newGround = setGround(groundRGB);
        if (w > 0) context.putImageData(image, 0, 0, x, y, w, h);
        if ((w > 0 || newGround) && presented && telvo.frameTimes !== null && telvo.frameCount < telvo.frameTimes.length)
          telvo.frameTimes[telvo.frameCount++] = performance.now();
        if (telvo.firstFrameMs === null && presented) telvo.firstFrameMs = performance.now();
      },
      keyCount() { return keys.length; },
      // The keys that had come by `atMs` (performance.now ms).
      keyCountBy(atMs) {
        let count = 0;
        while (count < keys.length && keyTimes[count] <= atMs) ++count;
        return count;
      },
      nextKey() { keyTimes.shift(); return keys.shift(); },
      key(value) { keys.push(value); keyTimes.push(performance.now()); if (wake !== null) wake(); },
      // Resolves at deadline (performance.now ms; negative: none) or, when wakeOnKey, at a key.
      wait(deadline, wakeOnKey) {
        return new Promise(function (resolve) {
          let timer = 0;
          const done = function () { clearTimeout(timer); wake = null; resolve(); };
          if (deadline >= 0) timer = setTimeout(done, Math.max(0, Math.ceil(deadline - performance.now())));
          if (wakeOnKey) wake = done;
        });
      },
      capture(index, atMs) {
        telvo.captures[index] = { atMs: atMs, rgba: shownPixels() };
      },
      saved(name, bytes) {
        const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        link.textContent = name;
        if (savedList.childNodes.length > 0) savedList.appendChild(document.createTextNode(' '));
        savedList.appendChild(link);
        savedBox.hidden = false;
        telvo.saved.push({ name: name, size: bytes.length });
        // The download is offered at once; the link stays for a second copy.
        const offer = document.createElement('a');
        offer.href = url;
        offer.download = name;
        offer.click();
      },
      end(status, text) {
        page.ended = true;
        telvo.status = status;
        telvo.lastWords = text;
        telvo.state = 'ended';
        lastWords.textContent = text;
        endBox.hidden = false;
        document.getElementById('again').focus();
      },
      scriptDone() { telvo.state = 'script-done'; },
    };
    return page;
  }

  function start() {
    endBox.hidden = true;
    context.clearRect(0, 0, width, height);
    setGround(0);
    telvo.state = 'running';
    telvo.runs += 1;
    run = newRun();
    canvas.focus();
    const page = run;
    TelvoModule({ page: page }).then(function (module) { page.module = module; });
  }

  // The keys the program uses never reach the browser: no scrolling, no going back, no leaving
  // the canvas with Tab. The Ctrl-letter keys are passed on but the browser keeps its own.
  document.addEventListener('keydown', function (event) {
    const page = run;
    if (page === null || page.module === null || page.ended || page.config.test === '1') return;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
    const name = encoder.encode(event.key);
    if (name.length > 64) return;
    page.module.HEAPU8.set(name, page.module._telvo_web_key_buffer());
    const mapped = page.module._telvo_web_key(name.length, modifiers);
    if (mapped < 0) return;
    if ((mapped & (1 << 24)) === 0) event.preventDefault();
    page.key((mapped >> 8) & 255);
    if ((mapped & 255) === 2) page.key((mapped >> 16) & 255);
  });

  document.getElementById('again').addEventListener('click', start);
  start();
})();
