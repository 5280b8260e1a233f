// The page's side of the web host (host/web/web_host.cpp calls Module.page): the canvas, the
// keys, the waits, the downloads and the end of a run. Each run is a fresh module instance, so
// starting again is a new run without a reload.
//
// The page reads nothing from its address: whatever query a link carries, it runs as it is. Its
// test mode is switched on only by a test driver, which defines window.telvoTestConfig before the
// page's scripts run (puppeteer's evaluateOnNewDocument), a plain object with: test '1' runs the
// program on a virtual clock from the key script `keys`, capturing the picture at the virtual
// times `captures` (ms) into telvo.captures; fail 'create' makes saving fail; fault 'oom' or
// 'trap' makes the module die after its first pause; bench true logs the time of every changed
// frame into telvo.frameTimes (and the top of its change into telvo.frameTops); readKeys true runs,
// in place of the program, a loop that reads keys as the program does (the page's own keys, in
// real time) and logs each value read into telvo.keysRead.
(function () {
  'use strict';
  const testConfig = (function () {
    const given = window.telvoTestConfig;
    if (given === null || typeof given !== 'object' || Object.getPrototypeOf(given) !== Object.prototype) return {};
    return Object.assign({}, given);
  })();
  const testMode = testConfig.test === '1';
  const width = 720, height = 400;
  // The picture as the rasteriser gives it, 720 x 400, kept whole: the changed parts are put in.
  const source = document.createElement('canvas');
  source.width = width;
  source.height = height;
  const sourceContext = source.getContext('2d', { alpha: true, willReadFrequently: testMode });
  // Shown sharp, as a monitor shows the mode: each picture pixel becomes the same whole number
  // of device pixels (the next multiple at or above the box's size in device pixels, by
  // nearest), and that is scaled smooth down to the box. A stroke then carries the same ink on
  // every row: by nearest alone at 1.8 times, one row's stroke is 3 pixels and the next's 4.
  const scaled = document.createElement('canvas');
  const scaledContext = scaled.getContext('2d', { alpha: true });
  const canvas = document.getElementById('screen');
  // The picture leaves colour 0's entry transparent, and the ground canvas beneath it shows that
  // entry's colour: the pulse changes the entry alone 70 times a second, which is then one pixel
  // filled in place of a whole picture put. Both desynchronized: a canvas goes to the screen from
  // the task that drew it, with no page update (style, layout, paint and commit) behind it; the
  // update cost several times the fill in the pulse and more than the drawing in the carousel.
  // The smooth step blends the picture's edges with transparency (premultiplied), so on the
  // ground they blend with the ground's colour.
  const groundCanvas = document.getElementById('ground');
  const groundContext = groundCanvas.getContext('2d', { alpha: false, desynchronized: true });
  const context = canvas.getContext('2d', { alpha: true, willReadFrequently: testMode, desynchronized: true });
  // The ground's colour, 0xRRGGBB, and the colour filled (filled with the picture, below).
  let ground = -1, groundFilled = -1;
  function setGround(rgb) {
    if (rgb === ground) return false;
    ground = rgb;
    return true;
  }
  function fillGround() {
    if (groundFilled === ground) return;
    groundFilled = ground;
    groundContext.fillStyle = colourText(ground);
    groundContext.fillRect(0, 0, 1, 1);
  }
  function colourText(rgb) { return '#' + (0x1000000 + rgb).toString(16).slice(1); }

  // The box in device pixels, and the whole multiples of the picture.
  let deviceWidth = 0, deviceHeight = 0, multipleX = 1, multipleY = 1;
  function layout(boxWidth, boxHeight) {
    boxWidth = Math.max(1, Math.round(boxWidth));
    boxHeight = Math.max(1, Math.round(boxHeight));
    if (boxWidth === deviceWidth && boxHeight === deviceHeight) return;
    deviceWidth = boxWidth;
    deviceHeight = boxHeight;
    multipleX = Math.max(1, Math.ceil(deviceWidth / width));
    multipleY = Math.max(1, Math.ceil(deviceHeight / height));
    canvas.width = deviceWidth;
    canvas.height = deviceHeight;
    pendingX0 = width; pendingY0 = height; pendingX1 = 0; pendingY1 = 0;
    const exact = deviceWidth === width * multipleX && deviceHeight === height * multipleY;
    scaled.width = exact ? 1 : width * multipleX;
    scaled.height = exact ? 1 : height * multipleY;
    drawPart(0, 0, width, height);
  }
  // The part of the picture not yet in the box, drawn when the program gives the page back to
  // the browser (its waits, below): the scaling costs a few milliseconds a frame where the
  // browser draws in software, and a program that is behind its pauses (the title slide's 80
  // moves 3 ms apart, on a busy machine) catches up without drawing each of the frames it passes.
  // Not at the browser's animation frames: asking for those costs the page an update each.
  let pendingX0 = width, pendingY0 = height, pendingX1 = 0, pendingY1 = 0, lastDrawMs = 0;
  function drawLater(x, y, w, h) {
    pendingX0 = Math.min(pendingX0, x);
    pendingY0 = Math.min(pendingY0, y);
    pendingX1 = Math.max(pendingX1, x + w);
    pendingY1 = Math.max(pendingY1, y + h);
  }
  function drawPending() {
    lastDrawMs = performance.now();
    fillGround();
    if (pendingX1 <= pendingX0 || pendingY1 <= pendingY0) return;
    const x = pendingX0, y = pendingY0, w = pendingX1 - pendingX0, h = pendingY1 - pendingY0;
    pendingX0 = width; pendingY0 = height; pendingX1 = 0; pendingY1 = 0;
    drawPart(x, y, w, h);
  }
  // Brings the box up to date with the picture's part x, y, w, h (picture pixels).
  function drawPart(x, y, w, h) {
    if (deviceWidth === 0) return;
    const exact = scaled.width === 1;
    if (exact) {
      context.imageSmoothingEnabled = false;
      context.clearRect(x * multipleX, y * multipleY, w * multipleX, h * multipleY);
      context.drawImage(source, x, y, w, h, x * multipleX, y * multipleY, w * multipleX, h * multipleY);
      return;
    }
    scaledContext.imageSmoothingEnabled = false;
    scaledContext.clearRect(x * multipleX, y * multipleY, w * multipleX, h * multipleY);
    scaledContext.drawImage(source, x, y, w, h, x * multipleX, y * multipleY, w * multipleX, h * multipleY);
    // The box's pixels whose smooth filter reads the part: its rectangle and two pixels around.
    const x0 = Math.max(0, Math.floor((x * deviceWidth) / width) - 2);
    const y0 = Math.max(0, Math.floor((y * deviceHeight) / height) - 2);
    const x1 = Math.min(deviceWidth, Math.ceil(((x + w) * deviceWidth) / width) + 2);
    const y1 = Math.min(deviceHeight, Math.ceil(((y + h) * deviceHeight) / height) + 2);
    const sx = scaled.width / deviceWidth, sy = scaled.height / deviceHeight;
    context.imageSmoothingEnabled = true;
    // Bilinear: the scaled picture is less than twice the box, so every one of its pixels counts;
    // on a box narrower than half the picture (a phone), the browser's smoother filter.
    context.imageSmoothingQuality = sx >= 2 || sy >= 2 ? 'medium' : 'low';
    context.clearRect(x0, y0, x1 - x0, y1 - y0);
    context.drawImage(scaled, x0 * sx, y0 * sy, (x1 - x0) * sx, (y1 - y0) * sy, x0, y0, x1 - x0, y1 - y0);
  }
  // The box's size in device pixels, as the browser lays it out (a change of zoom or of screen
  // changes it too).
  const display = document.getElementById('display');
  const observer = new ResizeObserver(function (entries) {
    const entry = entries[entries.length - 1];
    // The device pixel box where the browser gives it and it agrees with the CSS box at the
    // device pixel ratio (an emulated ratio, as in the tests, changes only the ratio).
    const device = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    const w = entry.contentRect.width * devicePixelRatio, h = entry.contentRect.height * devicePixelRatio;
    if (device && Math.abs(device.inlineSize - w) < 1.5 && Math.abs(device.blockSize - h) < 1.5)
      layout(device.inlineSize, device.blockSize);
    else
      layout(w, h);
  });
  try {
    observer.observe(display, { box: 'device-pixel-content-box' });
  } catch (e) {
    observer.observe(display);
  }

  // What the page shows, the picture over its ground, as a test reads it: exact, as every pixel
  // of the picture is opaque or transparent.
  let composer = null;
  function shownPixels() {
    drawPending();
    if (composer === null) {
      const layer = document.createElement('canvas');
      layer.width = width;
      layer.height = height;
      composer = layer.getContext('2d', { alpha: false, willReadFrequently: true });
      composer.imageSmoothingEnabled = false;
    }
    composer.drawImage(groundCanvas, 0, 0, width, height);
    composer.drawImage(source, 0, 0);
    return composer.getImageData(0, 0, width, height).data;
  }
  // The box as it is shown, in device pixels: its canvas over the ground's colour.
  function boxPixels() {
    drawPending();
    const layer = document.createElement('canvas');
    layer.width = deviceWidth;
    layer.height = deviceHeight;
    const c = layer.getContext('2d', { alpha: false, willReadFrequently: true });
    c.fillStyle = colourText(ground);
    c.fillRect(0, 0, deviceWidth, deviceHeight);
    c.drawImage(canvas, 0, 0);
    return { width: deviceWidth, height: deviceHeight, data: c.getImageData(0, 0, deviceWidth, deviceHeight).data };
  }
  const endBox = document.getElementById('end');
  const lastWords = document.getElementById('last-words');
  const savedBox = document.getElementById('saved');
  const savedList = document.getElementById('saved-list');

  // What a test or the benchmark reads.
  const telvo = window.telvo = {
    shownPixels: shownPixels, boxPixels: boxPixels,
    box() { return { width: deviceWidth, height: deviceHeight, multipleX: multipleX, multipleY: multipleY }; },
    state: 'loading', runs: 0, waits: 0, hiddenCount: 0, clockMs: function () { return clockMs(); }, firstFrameMs: null, lastWords: null, status: null,
    captures: [], saved: [], keysRead: [],
    // The benchmark's: each changed frame's time, and the top of its change (-1: the ground alone).
    frameTimes: testConfig.bench === true ? new Float64Array(1 << 16) : null, frameCount: 0,
    frameTops: testConfig.bench === true ? new Int16Array(1 << 16) : null,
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

  // Sending a saved application in: only when the page was loaded from telvo-appgen-web, which
  // says so in config.json beside the page. From file:// or another server the download alone
  // stays, as it always does; a send that fails keeps it too. The outcome is the line under the
  // list of saved files.
  const sentLine = document.createElement('div');
  sentLine.id = 'sent';
  sentLine.setAttribute('role', 'status');
  savedBox.appendChild(sentLine);
  telvo.sent = [];
  const service = location.protocol !== 'http:' && location.protocol !== 'https:' ? Promise.resolve(null)
    : fetch('config.json', { cache: 'no-store', credentials: 'omit' })
      .then(function (response) { return response.ok ? response.json() : null; })
      .then(function (config) {
        if (config === null || typeof config !== 'object' || config.service !== 'telvo-appgen-web' ||
            typeof config.applications !== 'string') return null;
        const target = new URL(config.applications, location.href);
        return target.origin === location.origin ? target.href : null;
      })
      .catch(function () { return null; });
  function sendApplication(name, bytes) {
    service.then(function (target) {
      if (target === null) return;
      const say = function (ok, text) {
        sentLine.textContent = text;
        telvo.sent.push({ name: name, ok: ok, text: text });
      };
      say(false, name + ': sending...');
      fetch(target, { method: 'POST', body: bytes, credentials: 'omit', cache: 'no-store',
                      headers: { 'Content-Type': 'application/octet-stream' } })
        .then(function (response) {
          return response.text().then(function (reason) {
            if (response.status === 201) say(true, name + ': Sent');
            else say(false, name + ': not sent (' + (reason.trim().slice(0, 200) || 'status ' + response.status) +
                            '); the download above keeps it');
          });
        })
        .catch(function () { say(false, name + ': not sent (the service did not answer); the download above keeps it'); });
    });
  }

  // The program's clock: the page's time (performance.now, ms) less the time the tab was hidden.
  // While the tab is hidden the program stands still: its wait in progress is parked (no timer,
  // no drawing, no tick) and the clock stops; shown again, the clock goes on from where it
  // stopped and the wait from what it had left. So a pause, a fade, the pulse and the carousel's
  // steps resume where they were, none skipped and none hurried, as a terminal program stopped
  // and continued would; keys cannot come to a hidden tab. The test mode's virtual clock does
  // not stop (its runs are not watched), and its waits are never parked.
  // The page's form (below) stops the program's clock too while it is open: the canvas program
  // stands still under it and goes on where it stood once the applicant comes back.
  let tabHidden = document.visibilityState === 'hidden', formOpen = false;
  let hidden = !testMode && tabHidden, hiddenSince = performance.now(), hiddenMs = 0;
  function clockMs() { return (hidden ? hiddenSince : performance.now()) - hiddenMs; }
  function updateHidden() {
    const nowHidden = !testMode && (tabHidden || formOpen);
    if (nowHidden === hidden) return;
    hidden = nowHidden;
    if (nowHidden) {
      hiddenSince = performance.now();
      if (run !== null) run.park();
    } else {
      hiddenMs += performance.now() - hiddenSince;
      if (run !== null) run.unpark();
    }
  }
  document.addEventListener('visibilitychange', function () {
    if (testMode) return;
    const nowHidden = document.visibilityState === 'hidden';
    if (nowHidden === tabHidden) return;
    tabHidden = nowHidden;
    telvo.hiddenCount += nowHidden ? 1 : 0;
    updateHidden();
  });

  // A timer set from a timer's task waits at least the browser's floor (4 ms from the fifth
  // nested one on), and the program's waits resume from timers: so a wait shorter than the floor
  // sets its timer from a message's task, which has no floor (a longer one sets it at once). Measured over 80 pauses of 3 ms: 4.1 ms each from
  // timers, 3.2 ms each this way, in Chromium 156 and Firefox 153 alike.
  const channel = new MessageChannel();
  const bounced = [];
  channel.port1.onmessage = function () { const then = bounced.shift(); if (then) then(); };
  function afterMessage(then) { bounced.push(then); channel.port2.postMessage(0); }

  // A saved application: listed under the canvas, offered as a download at once (the link stays
  // for a second copy), and sent where the page can send.
  function offerFile(name, bytes) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = name;
    if (savedList.childNodes.length > 0) savedList.appendChild(document.createTextNode(' '));
    savedList.appendChild(link);
    savedBox.hidden = false;
    telvo.saved.push({ name: name, size: bytes.length });
    const offer = document.createElement('a');
    offer.href = url;
    offer.download = name;
    offer.click();
    sendApplication(name, bytes.slice());
  }

  function newRun() {
    const keys = [];
    const keyTimes = [];  // when each of keys came
    let wake = null;
    let image = null;
    let current = null;  // the wait in progress
    // Sets the wait's timer, and draws what the program left for the box.
    function arm(waiting) {
      const generation = ++waiting.armed;
      if (waiting.deadline < 0) {
        drawPending();
        return;
      }
      // A timer of 4 ms or more is not stretched by the browser's floor: set at once, after the
      // drawing. A shorter one is set from a message's task (see afterMessage).
      if (waiting.deadline - clockMs() >= 4) {
        drawPending();
        waiting.timer = setTimeout(waiting.due, Math.ceil(waiting.deadline - clockMs()));
        return;
      }
      afterMessage(function () {
        if (waiting.done || waiting.armed !== generation) return;
        // Behind its time, the program goes on at once; the box is drawn at least 20 times a
        // second all the same.
        if (waiting.deadline > clockMs() || performance.now() - lastDrawMs > 50) drawPending();
        const left = waiting.deadline - clockMs();
        if (left <= 0) waiting.finish();
        else waiting.timer = setTimeout(waiting.due, Math.ceil(left));
      });
    }
    const page = {
      module: null,
      ended: false,
      config: { test: testConfig.test, keys: testConfig.keys, captures: testConfig.captures, fail: testConfig.fail,
                fault: testConfig.fault, readKeys: testConfig.readKeys === true ? '1' : undefined,
                // Still screens where the browser is asked for reduced motion.
                still: window.matchMedia('(prefers-reduced-motion: reduce)').matches ? '1' : undefined },
      keyRead(value) { telvo.keysRead.push(value); },
      show(heap, pixels, x, y, w, h, groundRGB, presented) {
        if (page.ended) return;
        if (image === null) image = new ImageData(new Uint8ClampedArray(heap.buffer, pixels, width * height * 4), width, height);
        const newGround = setGround(groundRGB);
        if (w > 0) {
          sourceContext.putImageData(image, 0, 0, x, y, w, h);
          drawLater(x, y, w, h);
        }
        if ((w > 0 || newGround) && presented && telvo.frameTimes !== null && telvo.frameCount < telvo.frameTimes.length) {
          telvo.frameTops[telvo.frameCount] = w > 0 ? y : -1;
          telvo.frameTimes[telvo.frameCount++] = performance.now();
        }
        if (telvo.firstFrameMs === null && presented) telvo.firstFrameMs = performance.now();
      },
      keyCount() { return keys.length; },
      now: clockMs,
      // The keys that had come by `atMs` (the program's clock, ms).
      keyCountBy(atMs) {
        let count = 0;
        while (count < keys.length && keyTimes[count] <= atMs) ++count;
        return count;
      },
      nextKey() { keyTimes.shift(); return keys.shift(); },
      key(value) { keys.push(value); keyTimes.push(clockMs()); if (wake !== null) wake(); },
      // Resolves at deadline (the program's clock, ms; negative: none) or, when wakeOnKey, at a
      // key.
      wait(deadline, wakeOnKey) {
        telvo.waits += 1;
        return new Promise(function (resolve) {
          const waiting = { deadline: deadline, timer: 0, armed: 0, done: false };
          // A timer can go off a little before the program's clock reaches its time (Firefox's
          // does, now and then, by under a millisecond): the program would only find its wait
          // not over and wait again, so the timer is set again for what is left instead.
          waiting.due = function () {
            if (waiting.done) return;
            const left = waiting.deadline - clockMs();
            if (left > 0) waiting.timer = setTimeout(waiting.due, Math.ceil(left));
            else waiting.finish();
          };
          waiting.finish = function () {
            if (waiting.done) return;
            waiting.done = true;
            clearTimeout(waiting.timer);
            if (wake === waiting.finish) wake = null;
            if (current === waiting) current = null;
            resolve();
          };
          if (wakeOnKey) wake = waiting.finish;
          current = waiting;
          if (!hidden || testMode) arm(waiting);
        });
      },
      // The tab was hidden: the wait in progress keeps what it has left, without a timer.
      park() {
        if (current === null || testMode) return;
        clearTimeout(current.timer);
        current.armed += 1;  // a bounce still under way is void
      },
      // Shown again: what was not drawn, then the wait goes on.
      unpark() {
        if (page.ended || testMode) return;
        drawPending();
        if (current !== null) arm(current);
      },
      capture(index, atMs) {
        telvo.captures[index] = { atMs: atMs, rgba: shownPixels() };
      },
      saved(name, bytes) { offerFile(name, bytes); },
      end(status, text) {
        drawPending();
        page.ended = true;
        telvo.status = status;
        telvo.lastWords = text;
        telvo.state = 'ended';
        lastWords.textContent = text;
        endBox.hidden = false;
        document.getElementById('again').focus();
      },
      scriptDone() { telvo.state = 'script-done'; },
      // The test mode's settings were refused: the message, and the button that starts again.
      refuse(message) {
        page.end(2, message);
        telvo.state = 'refused';
      },
      // The module died (out of memory, a trap): a line says so, with the button.
      abort(what) {
        if (page.ended) return;
        let reason = String(what === undefined ? '' : what && what.message !== undefined ? what.message : what);
        reason = reason.replace(/^Aborted\((.*)\).*$/s, '$1');
        if (reason === 'OOM') reason = 'out of memory';
        page.end(null, 'The program stopped' + (reason ? ' (' + reason.slice(0, 120) + ')' : '') +
                 '. Start it again with the button below.');
        telvo.state = 'aborted';
      },
    };
    return page;
  }

  // A module that dies throws out of whatever task it was resumed in: its abort() calls onAbort,
  // and a trap is an uncaught error or a rejected promise of the run.
  function moduleDied(what) {
    const page = run;
    if (page !== null && !page.ended) page.abort(what);
  }
  window.addEventListener('error', function (event) { moduleDied(event.error || event.message); });
  window.addEventListener('unhandledrejection', function (event) { moduleDied(event.reason); });

  function start() {
    endBox.hidden = true;
    sourceContext.clearRect(0, 0, width, height);
    drawPart(0, 0, width, height);
    setGround(0);
    telvo.state = 'running';
    telvo.runs += 1;
    telvo.status = null;
    telvo.lastWords = null;
    run = newRun();
    // A run started again (the button) takes the focus back to the canvas; the page's first run
    // leaves it where the browser puts it, at the page's start, so that the first Tab reaches the
    // link to the form. The program takes the keys all the same.
    if (telvo.runs > 1) canvas.focus();
    const page = run;
    TelvoModule({ page: page, onAbort: function (what) { page.abort(what); } })
      .then(function (module) { page.module = module; }, function (error) { page.abort(error); });
  }

  // The keys the program uses never reach the browser: no scrolling, no going back, no leaving
  // the canvas with Tab. The Ctrl-letter keys are passed on but the browser keeps its own.
  document.addEventListener('keydown', function (event) {
    const page = run;
    if (page === null || page.module === null || page.ended || page.config.test === '1') return;
    // The page's own controls keep their keys (the form, and the link to it), and so does Tab
    // where nothing has the focus (from the address bar: Tab reaches the link first).
    const target = event.target;
    if (formOpen || (target !== canvas && target !== document.body && target !== document.documentElement) ||
        (target !== canvas && event.key === 'Tab')) return;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
                      (event.getModifierState && event.getModifierState('AltGraph') ? 8 : 0);
    const name = encoder.encode(event.key), code = encoder.encode(event.code || '');
    if (name.length > 64 || code.length > 64) return;
    const buffer = page.module._telvo_web_key_buffer();
    page.module.HEAPU8.set(name, buffer);
    page.module.HEAPU8.set(code, buffer + name.length);
    const mapped = page.module._telvo_web_key(name.length, code.length, modifiers);
    if (mapped < 0) return;
    if ((mapped & (1 << 24)) === 0) event.preventDefault();
    page.key((mapped >> 8) & 255);
    if ((mapped & 255) === 2) page.key((mapped >> 16) & 255);
  });

  // The page's own form: the same questions as an HTML form, for a screen reader, a braille
  // display or the keyboard alone. The roles, the fields' labels and their rooms come from the
  // module's tables; each answer is checked, and the file made, by the module's own code (an
  // instance of its own that runs no program), the same code the screen saves with. While the
  // form is open the canvas is hidden and its program stands still, as in a hidden tab.
  const entry = document.getElementById('plain-entry');
  const formLink = document.getElementById('form-link');
  const applyBox = document.getElementById('apply');
  const applyForm = document.getElementById('apply-form');
  const rolesBox = document.getElementById('roles');
  const rolesError = document.getElementById('roles-error');
  const roleFields = document.getElementById('role-fields');
  const applyAlert = document.getElementById('apply-alert');
  const applyStatus = document.getElementById('apply-status');
  let formModule = null;  // a promise of the form's module instance
  let formRoles = null;  // [{ caption, fields: [{ label, room, input, error }] }]
  let chosenRole = -1;

  function formInstance() {
    if (formModule === null) formModule = TelvoModule({ page: { config: { form: '1' } } });
    return formModule;
  }
  function buildForm(module) {
    if (formRoles !== null) return;
    const text = function (pointer) { return module.UTF8ToString(pointer); };
    const second = text(module._telvo_form_caption_second());
    formRoles = [];
    for (let role = 0; role < module._telvo_form_roles(); ++role) {
      const caption = text(module._telvo_form_role_name(role)) + ' ' + second;
      const choice = document.createElement('div');
      choice.className = 'choice';
      const radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = 'role';
      radio.id = 'role-' + role;
      radio.value = String(role);
      const label = document.createElement('label');
      label.htmlFor = radio.id;
      label.textContent = caption;
      choice.appendChild(radio);
      choice.appendChild(label);
      rolesBox.insertBefore(choice, rolesError);
      radio.addEventListener('change', function () { if (radio.checked) chooseRole(role); });

      const group = document.createElement('fieldset');
      group.className = 'role-fields';
      group.id = 'fields-' + role;
      group.hidden = true;
      const legend = document.createElement('legend');
      const count = module._telvo_form_field_count(role);
      legend.textContent = 'The ' + caption + ': ' + count + ' fields';
      group.appendChild(legend);
      const fields = [];
      for (let index = 0; index < count; ++index) {
        const id = 'answer-' + role + '-' + index;
        const room = module._telvo_form_room(role, index);
        const row = document.createElement('div');
        row.className = 'field';
        const fieldLabel = document.createElement('label');
        fieldLabel.htmlFor = id;
        fieldLabel.textContent = text(module._telvo_form_label(role, index));
        const input = document.createElement('input');
        input.type = 'text';
        input.id = id;
        input.maxLength = room;
        input.autocomplete = 'off';
        input.spellcheck = false;
        const roomNote = document.createElement('span');
        roomNote.className = 'room';
        roomNote.id = id + '-room';
        roomNote.textContent = ' up to ' + room + (room === 1 ? ' character ' : ' characters ');
        const error = document.createElement('span');
        error.className = 'error';
        error.id = id + '-error';
        input.setAttribute('aria-describedby', roomNote.id + ' ' + error.id);
        row.appendChild(fieldLabel);
        row.appendChild(input);
        row.appendChild(roomNote);
        row.appendChild(error);
        group.appendChild(row);
        fields.push({ label: fieldLabel.textContent, room: room, input: input, error: error });
      }
      roleFields.appendChild(group);
      formRoles.push({ caption: caption, fields: fields });
    }
  }
  function chooseRole(role) {
    chosenRole = role;
    rolesError.textContent = '';
    rolesBox.removeAttribute('aria-invalid');
    for (let r = 0; r < formRoles.length; ++r) document.getElementById('fields-' + r).hidden = r !== role;
  }
  function openForm() {
    formOpen = true;
    updateHidden();
    display.hidden = true;
    entry.hidden = true;
    applyBox.hidden = false;
    applyStatus.textContent = 'Loading the form...';
    formInstance().then(function (module) {
      buildForm(module);
      applyStatus.textContent = '';
      telvo.formReady = true;
      document.getElementById('apply-title').focus();
    }, function (error) {
      applyAlert.textContent = 'The form could not be loaded (' + String(error && error.message || error).slice(0, 120) + ').';
    });
  }
  function closeForm() {
    applyBox.hidden = true;
    display.hidden = false;
    entry.hidden = false;
    formOpen = false;
    updateHidden();
    canvas.focus();
  }
  // What is wrong with an answer, as the module's check finds it; '' when it fits.
  function answerError(module, role, index, value, room) {
    const bytes = encoder.encode(value);
    const capacity = module._telvo_form_answer_capacity();
    if (bytes.length > capacity)
      return 'This answer is over ' + Math.floor(capacity / 4) + ' characters long; this field holds up to ' + room + '.';
    module.HEAPU8.set(bytes, module._telvo_form_answer_buffer());
    const verdict = module._telvo_form_answer(role, index, bytes.length);
    if (verdict === 0) return '';
    if (verdict === 1)
      return 'This answer is ' + module._telvo_form_checked(0) + ' characters long; this field holds up to ' + room + '.';
    const at = module._telvo_form_checked(1), length = module._telvo_form_checked(2);
    const bad = new TextDecoder('utf-8', { fatal: false }).decode(bytes.subarray(at, at + length));
    const code = bad.codePointAt(0);
    if (code === undefined || code < 0x20 || (code >= 0x7f && code < 0xa0) || bad === '\ufffd')
      return 'This answer has a control character or one that is not text, which a field cannot hold.';
    return 'The character "' + bad + '" cannot be held in the application, whose characters are those of code page 437.';
  }
  function submitForm(module) {
    applyAlert.textContent = '';
    applyStatus.textContent = '';
    if (chosenRole < 0) {
      rolesError.textContent = 'Choose a role first.';
      rolesBox.setAttribute('aria-invalid', 'true');
      applyAlert.textContent = 'Choose a role first.';
      document.getElementById('role-0').focus();
      return;
    }
    // Enter on a role's button asks for no save: it goes on to that role's first field.
    if (document.activeElement && document.activeElement.name === 'role') {
      formRoles[chosenRole].fields[0].input.focus();
      return;
    }
    const role = chosenRole;
    const wrong = [];
    formRoles[role].fields.forEach(function (field, index) {
      const error = answerError(module, role, index, field.input.value, field.room);
      field.error.textContent = error === '' ? '' : ' ' + error;
      if (error === '') field.input.removeAttribute('aria-invalid');
      else { field.input.setAttribute('aria-invalid', 'true'); wrong.push(field.label + ': ' + error); }
    });
    if (wrong.length > 0) {
      applyAlert.textContent = (wrong.length === 1 ? 'One answer' : wrong.length + ' answers') +
        ' must change before the application can be saved. ' + wrong.join(' ');
      formRoles[role].fields.find(function (f) { return f.input.hasAttribute('aria-invalid'); }).input.focus();
      return;
    }
    const size = module._telvo_form_make(role);
    if (size < 0) {
      applyAlert.textContent = 'The application could not be made; nothing is saved.';
      return;
    }
    const start = module._telvo_form_file();
    const bytes = module.HEAPU8.slice(start, start + size);
    const name = module.UTF8ToString(module._telvo_form_file_name());
    offerFile(name, bytes);
    applyStatus.textContent = 'Saved as ' + name + ' (downloaded). You may apply for another role, or go back to the screen.';
  }
  formLink.addEventListener('click', function (event) { event.preventDefault(); openForm(); });
  document.getElementById('apply-back').addEventListener('click', closeForm);
  applyForm.addEventListener('submit', function (event) {
    event.preventDefault();
    formInstance().then(submitForm);
  });

  document.getElementById('again').addEventListener('click', start);
  start();
})();
