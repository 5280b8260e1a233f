// The web page in headless Chromium: the test mode's pixels against the native rasteriser's, a
// whole run in real time with real keys, and the keys kept from the browser.
// Usage: node web_test.mjs PAGE REFERENCE_TOOL WORK_DIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, sleep, waitFor } from './browser.mjs';

const [pagePath, referenceTool, workDir] = process.argv.slice(2);
const pageUrl = pathToFileURL(pagePath).href;
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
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
async function testRun(browser, keys, captures, extra = '') {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${pageUrl}?test=1&keys=${encodeURIComponent(keys)}&captures=${captures}${extra}`);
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
  const failPage = await testRun(browser, saveScript, '', '&fail=create');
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
  const downloads = path.join(workDir, 'downloads');
  fs.rmSync(downloads, { recursive: true, force: true });
  fs.mkdirSync(downloads, { recursive: true });
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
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
  await page.keyboard.press('ArrowRight');
  await waitFor('the Artist caption', 3000, async () => (await screenText(page)).includes('Artist'));
  check(true, 'Right gives the Artist caption');
  const carousel = await screenText(page);
  await page.keyboard.press('Enter');
  await waitFor('the form', 3000, async () => (await screenText(page)) !== carousel &&
                !(await screenText(page)).includes('Application'));
  check(true, 'Enter opens the form');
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

async function keysKept(browser) {
  const page = await browser.newPage();
  await page.setViewport({ width: 640, height: 400 });  // the page scrolls: the canvas and the help below it
  await page.goto('about:blank');
  await page.goto(pageUrl);
  await waitFor('the first frame', 5000, () => page.evaluate(() => telvo.firstFrameMs !== null));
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

console.log('web: starting Debian\'s Chromium, headless');
let launched;
try {
  launched = await launch();
} catch (e) {
  // A user other than root needs Chromium's sandbox, which needs user namespaces or else the
  // setuid helper of chromium-sandbox; the sandbox is never turned off for the test.
  if (/No usable sandbox/.test(String(e && e.message))) {
    console.log('SKIP: Chromium cannot use its sandbox here (no user namespaces for this user: a chroot, a ' +
                'container or a kernel that forbids them); Debian chromium-sandbox brings the helper it needs then');
    process.exit(77);
  }
  throw e;
}
const { browser, close } = launched;
try {
  await testMode(browser);
  await realTime(browser);
  await keysKept(browser);
} catch (e) {
  console.log(`FAIL ${e.stack}`);
  failures += 1;
} finally {
  await close();
}
console.log(failures === 0 ? 'all web tests passed' : `${failures} web checks failed`);
process.exit(failures === 0 ? 0 : 1);
