// The web page in headless Chromium and Firefox: the test mode's pixels against the native
// rasteriser's, the sharp scaling's ink, a whole run in real time with real keys, the keys kept
// from the browser, hostile addresses and test scripts, and a module that dies.
// Usage: node web_test.mjs PAGE REFERENCE_TOOL WORK_DIR PROGRAM (telvo-appgen, for its plain conversation)
// Exits 77 (skipped) when neither browser is installed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { browsers, installed, launch, newTestPage, responsive, sleep, waitFor } from './browser.mjs';

const [pagePath, referenceTool, workDir, programPath] = process.argv.slice(2);
const pageUrl = pathToFileURL(pagePath).href;
let failures = 0;
let browserName = '';
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} [${browserName}] ${what}`);
  if (!ok) failures += 1;
}

// The script that saves an Artist application "Zq", as the real-time run types it.
const saveScript = '@5000,x,@15000,ArrowRight,+1000,Enter,+1000,=Zq,Enter*29,y';

function reference(name, keys, captures, extra = []) {
  const out = path.join(workDir, 'reference', name);
  fs.rmSync(out, { recursive: true, force: true });
  execFileSync(referenceTool, [keys, captures, out, ...extra]);
  return out;
}

// Runs a script in the test mode; returns the page once the run is over.
async function testRun(browser, keys, captures, extra = {}, viewport = null) {
  const page = await newTestPage(browser, { test: '1', keys, captures, ...extra });
  if (viewport !== null) await page.setViewport(viewport);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(pageUrl);
  await waitFor('the end of the test run', 30000,
                () => page.evaluate(() => telvo.state === 'script-done' || telvo.state === 'ended'));
  check(errors.length === 0, `test run without page errors ${errors.join('; ')}`);
  return page;
}

async function comparePixels(page, out, captureTimes, names) {
  for (let i = 0; i < captureTimes.length; ++i) {
    const expected = fs.readFileSync(path.join(out, `capture-${i}.rgb`));
    const got = Buffer.from(await page.evaluate((n) => telvo.captureRGB(n), i), 'base64');
    let differing = 0;
    for (let p = 0; p < expected.length; p += 3)
      if (expected[p] !== got[p] || expected[p + 1] !== got[p + 1] || expected[p + 2] !== got[p + 2]) ++differing;
    check(got.length === expected.length && differing === 0,
          `test mode, ${names[i]} at ${captureTimes[i]} ms: ${differing} pixels differ from the native rasteriser's`);
  }
}

async function testMode(browser) {
  // The splash fading in and pulsing, the carousel on two roles, a form with typed text.
  const keys = '@5000,x,@15000,ArrowRight,@17000,ArrowRight,@19000,Enter,@20000,=Zq,Enter,=Ab';
  // The pulse two passes apart: colour 0 (the canvas's ground, under the picture) differs in
  // both, and from black.
  const times = [1200, 2500, 4500, 4530, 6500, 16000, 18000, 21000, 21300];
  const names = ['splash fading in', 'splash', 'pulsing wait', 'pulsing wait, two passes on', 'the key taken (blank)',
                 'carousel (Artist)', 'carousel (next role)', 'form with typed text', 'form, cursor phase'];
  const out = reference('roles', keys, times.join(','));
  const page = await testRun(browser, keys, times.join(','));
  check((await page.evaluate(() => telvo.captures.length)) === times.length, 'every capture was taken');
  await comparePixels(page, out, times, names);
  await page.close();

  // The exit screen.
  const exitKeys = '@5000,x,@15000,Enter,@17000,x';
  const exitOut = reference('exit', exitKeys, '16500,17500');
  const exitPage = await testRun(browser, exitKeys, '16500,17500');
  await comparePixels(exitPage, exitOut, [16500, 17500], ['exit screen', 'exit screen, the run over']);
  const words = await exitPage.evaluate(() => telvo.lastWords);
  check(/Programmed by Sir Quimby/.test(words), `the sign-off under the canvas: ${JSON.stringify(words)}`);
  await exitPage.close();

  // Saving fails: the error is the page's last word.
  const failPage = await testRun(browser, saveScript, '', { fail: 'create' });
  const failure = await failPage.evaluate(() => ({ words: telvo.lastWords, status: telvo.status,
                                                   shown: !document.getElementById('end').hidden }));
  check(failure.words === 'Error creating application!' && failure.status === 1 && failure.shown,
        `a failed save ends with the error under the canvas: ${JSON.stringify(failure)}`);
  await failPage.close();
}

const brightness = (page) => page.evaluate(() => {
  const data = telvo.shownPixels();
  let sum = 0;
  for (let i = 0; i < data.length; i += 4) sum += data[i] + data[i + 1] + data[i + 2];
  return sum;
});
const pixel = (page, x, y) => page.evaluate((px, py) =>
  Array.from(telvo.shownPixels().subarray((py * 720 + px) * 4, (py * 720 + px) * 4 + 3)).join(','), x, y);
const screenText = (page) => page.evaluate(() => telvo.screenText());

async function realTime(browser) {
  const downloads = downloadsDir();
  const page = await browser.newPage();
  if (browserName === 'chromium') {  // Firefox's download directory is set at its launch
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  await page.goto(pageUrl);
  await waitFor('the first frame', 5000, () => page.evaluate(() => telvo.firstFrameMs !== null));
  await sleep(300);
  const early = await brightness(page);
  await sleep(2500);
  const late = await brightness(page);
  check(late > early * 1.5, `the splash fades in (brightness ${early} then ${late})`);
  await waitFor('"Press any key to continue"', 8000, async () => (await screenText(page)).includes('Press any key to continue'));
  const samples = new Set();
  for (let i = 0; i < 6; ++i) { samples.add(await pixel(page, 0, 0)); await sleep(120); }
  check(samples.size >= 3, `the wait pulses (colour 0 seen as ${[...samples].join(' ')})`);

  await page.keyboard.press('x');
  await waitFor('the intro (the screen cleared)', 3000, async () => (await brightness(page)) === 0);
  await waitFor('the carousel', 15000, async () => (await screenText(page)).includes('Exit'));
  await sleep(1500);
  // The page wakes once a ticker step (75 ms) in the carousel and once a cursor phase (8 display
  // frames, 114 ms) in a form: no more often than cells change.
  const wakes = async (ms) => {
    const before = await page.evaluate(() => ({ waits: telvo.waits, at: telvo.clockMs() }));
    await sleep(ms);
    const after = await page.evaluate(() => ({ waits: telvo.waits, at: telvo.clockMs() }));
    return { count: after.waits - before.waits, ms: after.at - before.at };
  };
  const carouselWakes = await wakes(1500);
  check(carouselWakes.count >= carouselWakes.ms / 75 - 2 && carouselWakes.count <= carouselWakes.ms / 75 + 2,
        `the carousel wakes the page once a ticker step: ${carouselWakes.count} in ${carouselWakes.ms.toFixed(0)} ms`);
  await page.keyboard.press('ArrowRight');
  await waitFor('the Artist caption', 3000, async () => (await screenText(page)).includes('Artist'));
  check(true, 'Right gives the Artist caption');
  const carousel = await screenText(page);
  await page.keyboard.press('Enter');
  await waitFor('the form', 3000, async () => (await screenText(page)) !== carousel &&
                !(await screenText(page)).includes('Application'));
  check(true, 'Enter opens the form');
  await sleep(500);
  const phaseMs = (8 * 800 * 449) / 25175;
  const formWakes = await wakes(1500);
  check(formWakes.count >= formWakes.ms / phaseMs - 2 && formWakes.count <= formWakes.ms / phaseMs + 2,
        `the form waiting wakes the page once a cursor phase: ${formWakes.count} in ${formWakes.ms.toFixed(0)} ms`);
  await page.keyboard.type('Zq');
  for (let i = 0; i < 29; ++i) await page.keyboard.press('Enter');
  await page.keyboard.type('y');
  const saved = path.join(downloads, 'Zq-Artist.app');
  await waitFor('the download Zq-Artist.app', 10000, () => fs.existsSync(saved) && fs.statSync(saved).size > 0);
  await sleep(300);
  const expected = fs.readFileSync(path.join(reference('save', saveScript, ''), 'files', 'Zq-Artist.app'));
  const got = fs.readFileSync(saved);
  check(got.length === 2000 && Buffer.compare(got, expected) === 0,
        `the download Zq-Artist.app: ${got.length} bytes, ${Buffer.compare(got, expected) === 0 ? 'equal to' : 'not'} the native program's`);
  const listed = await page.evaluate(() => Array.from(document.querySelectorAll('#saved-list a')).map((a) => a.download));
  check(listed.length === 1 && listed[0] === 'Zq-Artist.app', `the page lists the saved file: ${listed}`);

  await waitFor('the carousel again', 5000, async () => (await screenText(page)).includes('Artist'));
  await sleep(300);
  await page.keyboard.press('ArrowLeft');
  await waitFor('the Exit caption', 3000, async () => (await screenText(page)).includes('Exit'));
  await page.keyboard.press('Enter');
  await sleep(800);
  await page.keyboard.press('x');
  await waitFor('the sign-off', 3000, () => page.evaluate(() => telvo.state === 'ended'));
  const end = await page.evaluate(() => ({ shown: !document.getElementById('end').hidden,
                                           text: document.getElementById('last-words').textContent }));
  check(end.shown && /Programmed by Sir Quimby/.test(end.text), `the sign-off under the canvas: ${JSON.stringify(end.text)}`);
  await page.click('#again');
  await waitFor('the splash again', 5000, async () => (await brightness(page)) > 0);
  const again = await page.evaluate(() => ({ runs: telvo.runs, state: telvo.state, hidden: document.getElementById('end').hidden }));
  check(again.runs === 2 && again.state === 'running' && again.hidden, `the restart button brings the splash: ${JSON.stringify(again)}`);
  await page.close();
}

// A hidden tab stands still and goes on where it stood: hidden during the splash's fade (30
// steps 40 ms apart, then 3 s, then the pulsing wait's "Press any key"), the page wakes no more,
// its clock stops and its picture stays as it was; shown again, the fade goes on from that step
// and the wait comes 4.2 s of the program's clock after the first frame as it does unhidden, the
// time hidden added to the wall clock's.
async function hiddenTab(browser) {
  const page = await browser.newPage();
  await page.goto(pageUrl);
  await waitFor('the first frame', 5000, () => page.evaluate(() => telvo.firstFrameMs !== null));
  await sleep(300);
  const state = () => page.evaluate(() => {
    const data = telvo.shownPixels();
    let sum = 0;
    for (let i = 0; i < data.length; i += 4) sum += data[i] + data[i + 1] + data[i + 2];
    return { clock: telvo.clockMs(), waits: telvo.waits, brightness: sum, visibility: document.visibilityState,
             first: telvo.firstFrameMs, wall: performance.now(), text: telvo.screenText() };
  });
  const other = await browser.newPage();
  await other.bringToFront();
  await sleep(200);
  const hidden = await state();
  const hiddenMs = 3000;
  await sleep(hiddenMs);
  const later = await state();
  check(hidden.visibility === 'hidden' && later.waits === hidden.waits && later.clock === hidden.clock &&
        later.brightness === hidden.brightness && hidden.brightness > 0,
        `hidden for ${hiddenMs} ms, the page stands still: ${later.waits - hidden.waits} wake-ups, its clock on by ` +
        `${(later.clock - hidden.clock).toFixed(1)} ms, brightness ${hidden.brightness} then ${later.brightness}`);
  await page.bringToFront();
  await other.close();
  const shown = await state();
  await sleep(150);
  const fading = await state();
  let waitAt = null;
  for (const until = Date.now() + 10000; Date.now() < until; await sleep(20)) {
    const now = await state();
    if (now.text.includes('Press any key to continue')) { waitAt = now; break; }
  }
  check(waitAt !== null && shown.visibility === 'visible' && shown.brightness >= hidden.brightness &&
        shown.brightness < fading.brightness && fading.brightness < waitAt.brightness,
        `shown again, the fade goes on from where it stood: brightness ${hidden.brightness}, ${shown.brightness}, ` +
        `${fading.brightness}, then ${waitAt && waitAt.brightness} at the pulsing wait`);
  const programMs = waitAt === null ? NaN : waitAt.clock - waitAt.first;
  const wallMs = waitAt === null ? NaN : waitAt.wall - waitAt.first;
  check(programMs >= 4150 && programMs <= 4700 && wallMs - programMs >= hiddenMs,
        `the pulsing wait ${programMs.toFixed(0)} ms of the program's clock after the first frame (4,200 unhidden), ` +
        `${wallMs.toFixed(0)} ms of the wall clock's`);
  await page.close();
}

// With the browser asked for reduced motion, the same run without motion: the splash stands at
// full brightness from the first frame, the key prompt does not pulse, and the carousel stands
// still, its ticker too, while it waits.
// Chromium emulates the media feature over the DevTools protocol; Firefox is launched once more,
// with its profile's preference for reduced motion.
async function stillScreens(browser) {
  if (browserName === 'firefox') {
    const reduced = await launch('firefox', { firefoxPrefs: { 'ui.prefersReducedMotion': 1 } });
    try {
      await stillScreensIn(reduced.browser);
    } finally {
      await reduced.close();
    }
    return;
  }
  await stillScreensIn(browser);
}

async function stillScreensIn(browser) {
  const page = await browser.newPage();
  if (browserName === 'chromium') await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  await page.goto(pageUrl);
  check(await page.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches),
        'the page is asked for reduced motion');
  await waitFor('the first frame', 5000, () => page.evaluate(() => telvo.firstFrameMs !== null));
  await sleep(300);
  const early = await brightness(page);
  await sleep(2500);
  const late = await brightness(page);
  check(early > 0 && late === early, `the splash stands whole at once (brightness ${early} then ${late})`);
  await waitFor('"Press any key to continue"', 8000, async () => (await screenText(page)).includes('Press any key to continue'));
  const samples = new Set();
  for (let i = 0; i < 6; ++i) { samples.add(await pixel(page, 0, 0)); await sleep(120); }
  check(samples.size === 1, `the key prompt does not pulse (colour 0 seen as ${[...samples].join(' ')})`);
  await page.keyboard.press('x');
  await waitFor('the carousel', 15000, async () => (await screenText(page)).includes('Exit'));
  await sleep(1500);
  // The ticker row, sampled over 1.5 s: one text throughout, as the frame is one.
  const texts = new Set();
  const shades = new Set();
  for (let i = 0; i < 10; ++i) {
    texts.add(await screenText(page));
    shades.add(await brightness(page));
    await sleep(150);
  }
  check(texts.size === 1 && shades.size === 1,
        `the carousel stands still while it waits (${texts.size} texts, ${shades.size} brightnesses in 1.5 s)`);
  await page.close();
}

async function keysKept(browser) {
  const page = await browser.newPage();
  await page.setViewport({ width: 640, height: 400 });  // the page scrolls: the canvas and the help below it
  await page.goto('about:blank');
  await page.goto(pageUrl);
  await waitFor('the first frame', 5000, () => page.evaluate(() => telvo.firstFrameMs !== null));
  await page.focus('#screen');  // the canvas holds the keys: Tab among them
  const scrollable = await page.evaluate(() => document.documentElement.scrollHeight > innerHeight);
  check(scrollable, 'the page is taller than its window');
  for (const key of ['Backspace', 'ArrowDown', 'PageDown', 'End', ' ', 'Tab', 'ArrowUp', 'ArrowRight', 'Tab'])
    await page.keyboard.press(key);
  await page.keyboard.down('Alt');
  await page.keyboard.press('ArrowLeft');  // the browser's Back
  await page.keyboard.up('Alt');
  await sleep(500);
  const after = await page.evaluate(() => ({ scrollY: window.scrollY, url: location.href,
                                             focus: document.activeElement && document.activeElement.id }));
  check(after.scrollY === 0 && after.url === pageUrl && after.focus === 'screen',
        `keys do not reach the browser: ${JSON.stringify(after)}`);
  await page.close();
}

// The sharp scaling, at 960 x 720 CSS pixels and device pixel ratios 1, 1.5, 2 and 3: the box's
// canvas has its size in device pixels, and every dot leader of the Artist form carries the same
// ink, the ink its dots have in the picture scaled by the box's area to the picture's (nearest
// neighbour alone at 1.8 times gave leaders a third apart).
// The dots and their count come from the test mode's capture, which equals the native picture.
async function sharpInk(browser) {
  const keys = '@5000,x,@15000,ArrowRight,+1000,Enter';
  for (const deviceScaleFactor of [1, 1.5, 2, 3]) {
    const page = await testRun(browser, keys, '17000', {}, { width: 1000, height: 780, deviceScaleFactor });
    const result = await page.evaluate(() => {
      const picture = telvo.shownPixels();
      const box = telvo.boxPixels();
      const text = telvo.screenText().split('\n');
      const leaders = [];
      for (let row = 0; row < 25; ++row) {
        for (const match of text[row].matchAll(/\.{3,}/g)) leaders.push({ row, first: match.index, end: match.index + match[0].length });
      }
      const at = (data, w, x, y) => (y * w + x) * 4;
      const out = [];
      for (const leader of leaders) {
        // The cells' background is their top-left pixel (a dot never reaches it); the dots are
        // the pixels of another colour: counted, with their bounding box.
        const x0 = leader.first * 9, x1 = leader.end * 9, y0 = leader.row * 16, y1 = y0 + 16;
        const b = at(picture, 720, x0, y0);
        const background = [picture[b], picture[b + 1], picture[b + 2]];
        let ink = null, lit = 0, minX = 720, maxX = -1, minY = 400, maxY = -1;
        for (let y = y0; y < y1; ++y) {
          for (let x = x0; x < x1; ++x) {
            const i = at(picture, 720, x, y);
            if (picture[i] === background[0] && picture[i + 1] === background[1] && picture[i + 2] === background[2]) continue;
            ink = ink || [picture[i], picture[i + 1], picture[i + 2]];
            ++lit;
            minX = Math.min(minX, x); maxX = Math.max(maxX, x); minY = Math.min(minY, y); maxY = Math.max(maxY, y);
          }
        }
        if (ink === null) continue;
        // In the box: each pixel's share of the ink colour (its projection from the background
        // onto the ink), summed over the dots' box and two device pixels around it.
        const kx = box.width / 720, ky = box.height / 400;
        const bx0 = Math.max(0, Math.floor(minX * kx) - 2), bx1 = Math.min(box.width, Math.ceil((maxX + 1) * kx) + 2);
        const by0 = Math.max(0, Math.floor(minY * ky) - 2), by1 = Math.min(box.height, Math.ceil((maxY + 1) * ky) + 2);
        const d = [ink[0] - background[0], ink[1] - background[1], ink[2] - background[2]];
        const norm = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        let shown = 0;
        for (let y = by0; y < by1; ++y) {
          for (let x = bx0; x < bx1; ++x) {
            const i = at(box.data, box.width, x, y);
            shown += ((box.data[i] - background[0]) * d[0] + (box.data[i + 1] - background[1]) * d[1] +
                      (box.data[i + 2] - background[2]) * d[2]) / norm;
          }
        }
        out.push({ row: leader.row + 1, column: leader.first + 1, dots: leader.end - leader.first,
                   ratio: shown / (lit * kx * ky) });
      }
      return { box: telvo.box(), leaders: out };
    });
    const ratios = result.leaders.map((l) => l.ratio);
    const spread = ratios.length > 0 ? Math.max(...ratios) / Math.min(...ratios) - 1 : NaN;
    const worst = ratios.reduce((w, r) => Math.max(w, Math.abs(r - 1)), 0);
    check(result.box.width === 960 * deviceScaleFactor && result.box.height === 720 * deviceScaleFactor,
          `DPR ${deviceScaleFactor}: the box is ${result.box.width} x ${result.box.height} device pixels, ` +
          `the picture scaled by ${result.box.multipleX} x ${result.box.multipleY} first`);
    // The leaders against each other within 5 %; against the picture's count within 8 %
    // (bilinear's own error at a ratio of 1.11, as 800 rows to 720, reaches 5.5 %).
    check(ratios.length >= 10 && spread <= 0.05 && worst <= 0.08,
          `DPR ${deviceScaleFactor}: ${ratios.length} dot leaders, ink against the picture's ${ratios.map((r) => r.toFixed(3)).join(' ')}; ` +
          `spread ${(100 * spread).toFixed(1)} %, furthest ${(100 * worst).toFixed(1)} % from it`);
    await page.close();
  }
}

// Whatever a link carries, the page runs as it is (no test mode, no script read, no freeze): the
// tab answers within a second throughout, and the splash comes.
async function hostileAddresses(browser) {
  const queries = ['?test=1', '?test=1&keys=%40300,x&captures=1200', '?test=1&keys=Enter*99999999999',
                   '?keys=Enter*99999999999', '?test=1&keys=%3Cscript%3Ealert(1)%3C%2Fscript%3E&captures=x',
                   '?test=1&captures=' + '1,'.repeat(5000) + '1', '?fail=create&fault=trap&bench=1',
                   '#test=1&keys=Enter*99999999999', '?test=1&keys=' + 'x,'.repeat(20000) + 'x', '?readKeys=true'];
  for (const query of queries) {
    const page = await browser.newPage();
    let dialogs = 0;
    page.on('dialog', (d) => { dialogs += 1; d.dismiss().catch(() => {}); });
    await page.goto(pageUrl + query);
    let answered = true;
    for (let i = 0; i < 8; ++i) {
      answered = answered && await responsive(page, 1000);
      await sleep(200);
    }
    const state = answered ? await page.evaluate(() => ({
      state: telvo.state, captures: telvo.captures.length, bench: telvo.frameTimes !== null, frame: telvo.firstFrameMs !== null,
      lit: telvo.shownPixels().some((v, i) => i % 4 !== 3 && v > 0) })) : null;
    const label = query.length > 60 ? query.slice(0, 60) + '...' : query;
    check(answered && dialogs === 0 && state.state === 'running' && state.captures === 0 && !state.bench && state.frame && state.lit,
          `the address ${label} runs the page as it is: ${JSON.stringify({ answered, dialogs, ...state })}`);
    await page.close();
  }
}

// Test scripts past their bounds are refused with a message; a script with no captures ends by
// itself; the tab answers throughout.
async function hostileScripts(browser) {
  const cases = [
    { config: { test: '1', keys: 'Enter*99999999999' }, state: 'refused', words: /more than 100000 keys/ },
    { config: { test: '1', keys: 'x', captures: '1,'.repeat(64) + '1' }, state: 'refused', words: /capture times were refused/ },
    { config: { test: '1', keys: '<script>alert(1)</script>' }, state: 'refused', words: /not a key of the program/ },
    { config: { test: '1' }, state: 'script-done', words: null },
    { config: { test: '1', keys: '@5000,x', captures: '' }, state: 'script-done', words: null },
  ];
  for (const c of cases) {
    const page = await newTestPage(browser, c.config);
    let dialogs = 0;
    page.on('dialog', (d) => { dialogs += 1; d.dismiss().catch(() => {}); });
    await page.goto(pageUrl);
    let answered = true;
    let state = null;
    const until = Date.now() + 20000;
    while (Date.now() < until) {
      if (!await responsive(page, 1000)) { answered = false; break; }
      state = await page.evaluate(() => ({ state: telvo.state, words: telvo.lastWords,
                                           shown: !document.getElementById('end').hidden }));
      if (state.state !== 'running' && state.state !== 'loading') break;
      await sleep(100);
    }
    const ok = answered && dialogs === 0 && state !== null && state.state === c.state &&
               (c.words === null || (c.words.test(state.words) && state.shown));
    check(ok, `test script ${JSON.stringify(c.config).slice(0, 70)}: ${JSON.stringify({ answered, dialogs, ...state })}`);
    await page.close();
  }
}

// A module that dies (out of memory, a trap) leaves a line under the canvas and the button that
// starts again, never a blank page.
async function moduleDies(browser) {
  for (const [kind, words] of [['oom', /out of memory/], ['trap', /The program stopped \(.*unreachable/]]) {
    const page = await newTestPage(browser, { fault: kind });
    await page.goto(pageUrl);
    const end = await waitFor(`the module's ${kind}`, 10000, () => page.evaluate(() => telvo.state === 'aborted' && ({
      words: document.getElementById('last-words').textContent, shown: !document.getElementById('end').hidden,
      button: document.getElementById('again').offsetHeight > 0 })));
    check(words.test(end.words) && end.shown && end.button, `a module's ${kind}: ${JSON.stringify(end)}`);
    await page.click('#again');
    const again = await waitFor('the run started again', 5000, () => page.evaluate(() =>
      telvo.runs === 2 && telvo.firstFrameMs !== null && document.getElementById('end').hidden && telvo.state));
    check(again === 'running' || again === 'aborted', `the button starts it again after the ${kind}: ${again}`);
    await page.close();
  }
}

// The PC's key table (tests/support/pc_keys.tsv), each row's key pressed on the page through the
// browser's input (puppeteer's keyboard: real key events), and the values the program's key reads
// give compared with the table's; then the same keys as dispatched KeyboardEvents, as a US
// keyboard reports them, for the keys a browser keeps from the page. After each key a marker key
// (z) shows where its values end.
const pcKeyTable = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'support', 'pc_keys.tsv');
function pcKeyRows() {
  const rows = [];
  for (const line of fs.readFileSync(pcKeyTable, 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const [name, code, modifiers, values] = line.split('\t');
    const held = modifiers === 'none' ? [] : modifiers.split('+');
    rows.push({ name, code, shift: held.includes('shift'), ctrl: held.includes('ctrl'), alt: held.includes('alt'),
                values: values === '-' ? [] : values.split(' ').map(Number) });
  }
  return rows;
}
// KeyboardEvent.key on a US keyboard for the key at `code`.
function usKey(code, shifted) {
  if (/^Key[A-Z]$/.test(code)) return shifted ? code[3] : code[3].toLowerCase();
  if (/^Digit[0-9]$/.test(code)) return shifted ? ')!@#$%^&*('[Number(code[5])] : code[5];
  const punctuation = { Minus: '-_', Equal: '=+', BracketLeft: '[{', BracketRight: ']}', Backslash: '\\|',
                        Semicolon: ';:', Quote: '\'"', Backquote: '`~', Comma: ',<', Period: '.>', Slash: '/?' };
  if (punctuation[code]) return punctuation[code][shifted ? 1 : 0];
  return code;  // a named key
}
// The keys a browser or the desktop may keep from a page whatever it does: pressed on the page
// and not seen there, they are noted, and their dispatched events are checked alone.
const keysBrowsersKeep = new Set(['Ctrl+Tab', 'Alt+Tab', 'Alt+F4']);
const markerValue = 'z'.charCodeAt(0);

async function pcKeys(browser) {
  const page = await newTestPage(browser, { readKeys: true });
  await page.goto(pageUrl);
  await waitFor('the key reader', 5000, () => page.evaluate(() => telvo.firstFrameMs !== null));
  await page.focus('#screen');  // Tab among the keys: the canvas holds them
  // What reached the page: each keydown's code, as the page's own listener saw it.
  await page.evaluate(() => {
    window.keydownsSeen = [];
    document.addEventListener('keydown', (e) => { window.keydownsSeen.push(e.code); }, true);
  });
  // The values read after `from` up to the marker's; null when the marker did not come in time.
  const valuesUntilMarker = async (from) => {
    try {
      return await waitFor('the marker key', 2000, () => page.evaluate((start, marker) => {
        const read = telvo.keysRead.slice(start);
        const end = read.indexOf(marker);
        return end < 0 ? false : read.slice(0, end);
      }, from, markerValue));
    } catch (e) {
      return null;
    }
  };
  const modifierKeys = (row) => [row.shift && 'Shift', row.ctrl && 'Control', row.alt && 'Alt'].filter(Boolean);
  const show = (values) => (values === null ? 'no marker' : `[${values.join(' ')}]`);
  const notes = [];
  let matched = 0;
  for (const row of pcKeyRows()) {
    const from = await page.evaluate(() => { window.keydownsSeen = []; return telvo.keysRead.length; });
    for (const key of modifierKeys(row)) await page.keyboard.down(key);
    await page.keyboard.press(row.code);
    for (const key of modifierKeys(row).reverse()) await page.keyboard.up(key);
    await page.keyboard.press('KeyZ');
    const values = await valuesUntilMarker(from);
    const seen = await page.evaluate((code) => window.keydownsSeen.includes(code), row.code);
    if (!seen && keysBrowsersKeep.has(row.name)) {
      notes.push(row.name);
      console.log(`note [${browserName}] ${row.name}: the browser did not deliver the key to the page`);
      await page.bringToFront();
      // The marker may have gone unread with the key: start the next row after whatever came.
      await sleep(200);
      continue;
    }
    const ok = values !== null && JSON.stringify(values) === JSON.stringify(row.values);
    if (ok) ++matched;
    else check(false, `${row.name} pressed: read ${show(values)}, the PC gives [${row.values.join(' ')}]${seen ? '' : ' (no keydown reached the page)'}`);
  }
  check(matched > 0, `${matched} keys of the PC's key table pressed on the page read as the PC gives them` +
        (notes.length > 0 ? `; kept by the browser: ${notes.join(', ')}` : ''));

  // The same keys as dispatched events: what the page does with them when they do arrive.
  let dispatchedMatched = 0;
  for (const row of pcKeyRows()) {
    const from = await page.evaluate(() => telvo.keysRead.length);
    await page.evaluate((r, key) => {
      const send = (init) => document.getElementById('screen').dispatchEvent(
        new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
      send({ key, code: r.code, shiftKey: r.shift, ctrlKey: r.ctrl, altKey: r.alt });
      send({ key: 'z', code: 'KeyZ' });
    }, row, usKey(row.code, row.shift));
    const values = await valuesUntilMarker(from);
    if (values !== null && JSON.stringify(values) === JSON.stringify(row.values)) ++dispatchedMatched;
    else check(false, `${row.name} dispatched: read ${show(values)}, the PC gives [${row.values.join(' ')}]`);
  }
  check(dispatchedMatched > 0, `${dispatchedMatched} keys of the PC's key table dispatched as events read as the PC gives them`);
  await page.close();
}

// The page's own form. What each role asks, as the native program's plain conversation lists it
// (an independent reader of the forms' tables): the roles' captions, and each field's label and
// room in order.
function plainQuestions(role) {
  const dir = fs.mkdtempSync(path.join(workDir, 'plain-'));
  const out = execFileSync(programPath, ['--plain'], { cwd: dir, input: `${role + 1}\n` + '\n'.repeat(60) }).toString();
  fs.rmSync(dir, { recursive: true, force: true });
  const captions = [...out.matchAll(/^ {2}\d\. (.+)$/gm)].map((m) => m[1]).slice(0, 7);
  const fields = [];
  for (const m of out.matchAll(/^Field (\d+) of (\d+), (.+): up to (\d+) characters?\.$/gm))
    fields.push({ label: m[3], room: Number(m[4]) });
  return { captions, fields };
}

// The answers of the keyboard runs: each field's own text, cut to its room, some left empty, one
// with a code page 437 letter outside ASCII.
function answersFor(role, fields) {
  return fields.map((f, i) => (i % 7 === 3 ? '' : (i === 1 ? 'Café ' + role : `A${role}b ${i}.x`)).slice(0, f.room));
}
// The same answers typed into the screen program's form (the canvas path), for the native
// reference: the role reached by Right, each answer typed and Enter, then y. A letter outside
// ASCII goes as its key name.
function canvasScript(role, answers) {
  let keys = '@5000,x,@15000,' + 'ArrowRight,+1000,'.repeat(role + 1) + 'Enter,+1000';
  for (const answer of answers) {
    for (const part of answer.match(/[\x20-\x7e]+|[^\x20-\x7e]/g) || [])
      keys += /^[\x20-\x7e]+$/.test(part) ? `,=${part}` : `,${part}`;
    keys += ',Enter';
  }
  return keys + ',y';
}

// The accessible names of the form's text fields and radio buttons: Chromium's accessibility
// tree; Firefox's driver (WebDriver BiDi) gives none, so there the labels' association by DOM.
async function accessibleNames(page) {
  if (browserName === 'chromium') {
    const tree = await page.accessibility.snapshot({ interestingOnly: true });
    const radios = [], fields = [];
    const walk = (node) => {
      if (node.role === 'radio') radios.push(node.name);
      if (node.role === 'textbox') fields.push({ name: node.name, description: node.description || '' });
      for (const child of node.children || []) walk(child);
    };
    walk(tree);
    return { radios, fields, by: 'the accessibility tree' };
  }
  return { ...(await page.evaluate(() => {
    const named = (input) => (input.labels.length === 1 ? input.labels[0].textContent : null);
    const shown = (input) => input.offsetParent !== null;
    return {
      radios: Array.from(document.querySelectorAll('#apply input[type=radio]')).filter(shown).map(named),
      fields: Array.from(document.querySelectorAll('#apply input[type=text]')).filter(shown).map((input) => ({
        name: named(input),
        description: (input.getAttribute('aria-describedby') || '').split(' ')
          .map((id) => document.getElementById(id)).filter(Boolean).map((e) => e.textContent).join(' ').trim() })),
    };
  })), by: 'label/for association (the DOM)' };
}

async function openFormByKeyboard(page) {
  await page.goto(pageUrl);
  await waitFor('the first frame', 5000, () => page.evaluate(() => telvo.firstFrameMs !== null));
  // The page's start: nothing on it has the focus, and Tab begins.
  await page.keyboard.press('Tab');
  const first = await page.evaluate(() => document.activeElement.id);
  await page.keyboard.press('Enter');
  await waitFor('the form', 5000, () => page.evaluate(() => telvo.formReady === true));
  return first;
}

async function plainForm(browser) {
  const downloads = downloadsDir();
  const page = await browser.newPage();
  if (browserName === 'chromium') {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const first = await openFormByKeyboard(page);
  const opened = await page.evaluate(() => ({ focus: document.activeElement.id, canvas: document.getElementById('display').hidden,
                                              clock: telvo.clockMs() }));
  check(first === 'form-link' && opened.focus === 'apply-title' && opened.canvas,
        `Tab from the page's start reaches the form's link, Enter opens the form over the canvas: ${first}, ${JSON.stringify(opened)}`);
  await sleep(300);
  check((await page.evaluate(() => telvo.clockMs())) === opened.clock, 'the canvas program stands still under the form');

  for (const role of [0, 2, 6]) {
    const expected = plainQuestions(role);
    // Each role from a page of its own, by keyboard alone: Tab to the first role's button, Space
    // takes it, Down moves on to the next role.
    if (role !== 0) await openFormByKeyboard(page);
    await page.keyboard.press('Tab');
    const onRole = await page.evaluate(() => document.activeElement.id);
    await page.keyboard.press(' ');  // Space
    for (let i = 0; i < role; ++i) await page.keyboard.press('ArrowDown');
    const chosen = await page.evaluate(() => document.activeElement.checked && document.activeElement.id);
    check(onRole === 'role-0' && chosen === `role-${role}`, `Tab reaches the roles, Space and Down choose role ${role + 1}: ${onRole}, ${chosen}`);
    const names = await accessibleNames(page);
    check(JSON.stringify(names.radios) === JSON.stringify(expected.captions),
          `[${names.by}] the roles are radio buttons named by their captions: ${names.radios.join(', ')}`);
    const labelled = names.fields.length === expected.fields.length &&
      expected.fields.every((f, i) => names.fields[i].name === f.label &&
                            new RegExp(`up to ${f.room} characters?`).test(names.fields[i].description));
    check(labelled, `[${names.by}] role ${role + 1}: ${names.fields.length} fields named by their labels, with their rooms, ` +
          `as the plain conversation asks ${expected.fields.length}` +
          (labelled ? '' : `: ${JSON.stringify(names.fields.slice(0, 4))} against ${JSON.stringify(expected.fields.slice(0, 4))}`));
    const rooms = await page.evaluate((r) => Array.from(document.querySelectorAll(`#fields-${r} input`)).map((i) => i.maxLength), role);
    check(JSON.stringify(rooms) === JSON.stringify(expected.fields.map((f) => f.room)), `role ${role + 1}: each field's maxlength is its room`);

    // Filled by keyboard alone: Tab to the first field, each answer typed and Tab, Enter saves.
    const answers = answersFor(role, expected.fields);
    await page.keyboard.press('Tab');
    for (let i = 0; i < answers.length; ++i) {
      if (i > 0) await page.keyboard.press('Tab');
      await page.keyboard.type(answers[i]);
    }
    const before = await page.evaluate(() => telvo.saved.length);
    await page.keyboard.press('Enter');
    const saved = await waitFor('the form\'s save', 5000, () => page.evaluate((n) => telvo.saved.length > n && telvo.saved[n], before));
    const referenceDir = path.join(reference(`form-${role}`, canvasScript(role, answers), ''), 'files');
    const names2 = fs.readdirSync(referenceDir);
    const file = path.join(downloads, saved.name);
    await waitFor(`the download ${saved.name}`, 10000, () => fs.existsSync(file) && fs.statSync(file).size === saved.size);
    await sleep(200);
    const got = fs.readFileSync(file);
    const want = names2.length === 1 ? fs.readFileSync(path.join(referenceDir, names2[0])) : Buffer.alloc(0);
    check(names2.length === 1 && saved.name === names2[0] && got.length === 2000 && Buffer.compare(got, want) === 0,
          `role ${role + 1}: the form's download ${saved.name}, ${got.length} bytes, ` +
          `${Buffer.compare(got, want) === 0 ? 'equal to' : 'not'} the canvas path's ${names2.join(' ')}`);
    const status = await page.evaluate(() => document.getElementById('apply-status').textContent);
    check(status.includes(`Saved as ${saved.name}`), `the live region says so: ${status}`);
    fs.rmSync(file);
  }

  // Refused: an answer over its room (as autofill may set it: maxlength stops typing alone) and
  // one with a character code page 437 lacks, each said beside its field and in the live region;
  // nothing is saved, and the focus goes to the first of them.
  const cases = [
    { index: 0, value: (room) => 'x'.repeat(room + 3), error: (room) => `is ${room + 3} characters long; this field holds up to ${room}` },
    { index: 2, value: () => 'a€b', error: () => 'The character "€" cannot be held' },
  ];
  const roomOf = await page.evaluate(() => Array.from(document.querySelectorAll('#fields-6 input')).map((i) => i.maxLength));
  await page.evaluate((cs) => { for (const c of cs) document.getElementById(`answer-6-${c.index}`).value = c.text; },
                      cases.map((c) => ({ index: c.index, text: c.value(roomOf[c.index]) })));
  const before = await page.evaluate(() => telvo.saved.length);
  await page.focus('#answer-6-5');
  await page.keyboard.press('Enter');
  await sleep(300);
  const refused = await page.evaluate((cs) => ({
    saved: telvo.saved.length,
    focus: document.activeElement.id,
    alert: document.getElementById('apply-alert').textContent,
    fields: cs.map((c) => ({ error: document.getElementById(`answer-6-${c.index}-error`).textContent,
                             invalid: document.getElementById(`answer-6-${c.index}`).getAttribute('aria-invalid') })),
  }), cases.map((c) => ({ index: c.index })));
  cases.forEach((c, i) => check(refused.fields[i].error.includes(c.error(roomOf[c.index])) && refused.fields[i].invalid === 'true' &&
                                refused.alert.includes(c.error(roomOf[c.index])),
                                `refused answer ${i + 1}: "${refused.fields[i].error.trim()}" beside the field and in the live region`));
  check(refused.saved === before && refused.focus === 'answer-6-0', `nothing saved; the focus on the first refused field (${refused.focus})`);
  if (browserName === 'chromium') {
    const names = await accessibleNames(page);
    check(names.fields[0].description.includes(cases[0].error(roomOf[0])),
          `the accessibility tree describes the refused field by its error: ${names.fields[0].description}`);
  }

  // Back to the screen by keyboard: the canvas again, its program going on.
  await page.focus('#apply-back');
  await page.keyboard.press('Enter');
  await waitFor('the canvas again', 3000, () => page.evaluate(() => !document.getElementById('display').hidden)).catch(() => {});
  await sleep(100);
  const back = await page.evaluate(() => ({ canvas: !document.getElementById('display').hidden, form: document.getElementById('apply').hidden,
                                            focus: document.activeElement.id, clock: telvo.clockMs() }));
  await sleep(300);
  const moved = (await page.evaluate(() => telvo.clockMs())) - back.clock;
  check(back.canvas && back.form && back.focus === 'screen' && moved > 200,
        `the way back shows the canvas with its program going on: ${JSON.stringify(back)}, its clock on by ${moved.toFixed(0)} ms`);
  check(errors.length === 0, `the form without page errors ${errors.join('; ')}`);
  await page.close();
}

function downloadsDir() { return path.join(workDir, `downloads-${browserName}`); }

let ran = 0;
let skipped = null;  // why the last browser not run was left out
const chosen = process.env.TELVO_WEB_BROWSER ? [process.env.TELVO_WEB_BROWSER] : Object.keys(browsers);
for (const kind of chosen) {
  browserName = kind;
  if (!installed(kind)) {
    skipped = `${kind} is not installed: ${browsers[kind].executable} (Debian package ${browsers[kind].package})`;
    console.log(`SKIP [${kind}] ${skipped}`);
    continue;
  }
  fs.rmSync(downloadsDir(), { recursive: true, force: true });
  fs.mkdirSync(downloadsDir(), { recursive: true });
  console.log(`web: starting ${kind}, headless`);
  let launched;
  try {
    launched = await launch(kind, { downloads: downloadsDir() });
  } catch (e) {
    // A user other than root needs Chromium's sandbox, which needs user namespaces or else the
    // setuid helper of chromium-sandbox; the sandbox is never turned off for the test.
    if (/No usable sandbox/.test(String(e && e.message))) {
      skipped = `${kind} cannot use its sandbox here (no user namespaces for this user: a chroot, a ` +
                'container or a kernel that forbids them); Debian chromium-sandbox brings the helper it needs then';
      console.log(`SKIP [${kind}] ${skipped}`);
      continue;
    }
    throw e;
  }
  const { browser, close } = launched;
  ran += 1;
  for (const part of [testMode, sharpInk, hostileAddresses, hostileScripts, moduleDies, realTime, hiddenTab, stillScreens, keysKept, pcKeys, plainForm]) {
    if (process.env.TELVO_WEB_ONLY && !process.env.TELVO_WEB_ONLY.split(',').includes(part.name)) continue;  // a developer's narrowing
    try {
      await part(browser);
    } catch (e) {
      console.log(`FAIL [${kind}] ${part.name}: ${e.stack}`);
      failures += 1;
      for (const open of await browser.pages()) if (open.url() !== 'about:blank') await open.close().catch(() => {});
    }
  }
  await close();
}
if (ran === 0) {
  console.log(`SKIP: no browser ran the web tests: ${skipped}`);
  process.exit(77);
}
console.log(failures === 0 ? 'all web tests passed' : `${failures} web checks failed`);
process.exit(failures === 0 ? 0 : 1);
