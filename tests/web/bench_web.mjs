// The web page's benchmark (tools/bench-web): headed Chromium and Firefox ESR on an X display of
// their own (DISPLAY, from the script's Xvfb), in real time.
// Usage: node bench_web.mjs ROUNDS PAGE [BEFORE_PAGE]
//
// Per browser and page, each round: the load to the first splash frame; the CPU of the browser's
// processes (every process under the one puppeteer started, every thread, from the kernel's
// schedstat) and of the X server over 5 s of the pulsing wait, of the carousel and of the
// Artist form waiting for a key; the pacing of the intro, of 100 carousel passes and of the title
// slide from the page's own frame times, against the program's own pacing, 1,780 ms for the
// intro and 7,500 ms for 100 passes (as tools/bench measures the terminal, which gives 1.0025 x
// and 1.0024 x), 240 ms for the slide (80 pauses of 3 ms), and against the terminal's as
// terminal_pacing.py measured them (TELVO_TERMINAL_TIMES). The pacing bounds (1.02 x) are
// judged on the page given first; BEFORE_PAGE (the page of an earlier tree) is measured the same
// way beside it. Each round ends with the floor (bench_floor.html), given the same keys at the
// same times, against which the form's wait is judged (1.2 x, on the median of the rounds'
// ratios, from 2 s and from 10 s after the form opened). Prints each figure (the median of the
// rounds, then the lowest and highest); any other bound is judged on the highest; exits non-zero
// when one misses.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { browsers, installed, launch, newTestPage, sleep, waitFor } from './browser.mjs';

const [roundsArg, pagePath, beforePath] = process.argv.slice(2);
const rounds = Math.max(1, Number(roundsArg) || 2);
const xServer = process.env.TELVO_XVFB_PID ? Number(process.env.TELVO_XVFB_PID) : null;
// The terminal's times (terminal_pacing.py), where tools/bench-web measured them.
const terminal = process.env.TELVO_TERMINAL_TIMES ? JSON.parse(process.env.TELVO_TERMINAL_TIMES) : null;

// CPU time (ns) of `pids`, every thread.
function cpuNs(pids) {
  let total = 0;
  for (const pid of pids) {
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const task of tasks) {
      try { total += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]); } catch { /* gone */ }
    }
  }
  return total;
}
function tree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  const all = [root];
  for (let i = 0; i < all.length; ++i) all.push(...(children.get(all[i]) || []));
  return all;
}
// The share of a core over `ms`: the browser's processes and the X server.
async function cpu(rootPid, ms) {
  const before = tree(rootPid);
  const b0 = cpuNs(before), x0 = xServer ? cpuNs([xServer]) : 0, t0 = performance.now();
  await sleep(ms);
  const after = tree(rootPid);
  const seen = new Set(before);
  const b1 = cpuNs(before) + cpuNs(after.filter((p) => !seen.has(p))), x1 = xServer ? cpuNs([xServer]) : 0;
  const wall = (performance.now() - t0) * 1e6;
  return { browser: (100 * (b1 - b0)) / wall, x: (100 * (x1 - x0)) / wall };
}

// The floor of the form wait: tests/web/bench_floor.html, a bare page repainting one cell-sized
// rectangle of the box at the cursor's phase changes. It is given the keys the page was given, at
// the same times from its navigation, and measured over the same spans of time: Chromium answers
// puppeteer's keys with work of its own (another renderer process and the browser process, for
// some 8 s after a key) that a floor left alone would not carry.
const floorPath = path.join(path.dirname(new URL(import.meta.url).pathname), 'bench_floor.html');
async function measureFloor(kind, schedule) {
  const { browser, close, pid } = await launch(kind, { headed: true });
  try {
    const page = await browser.newPage();
    const t0 = performance.now();
    await page.goto(pathToFileURL(floorPath).href);
    await waitFor('the floor page', 10000, () => page.evaluate(() => window.telvo && telvo.floor === true));
    const figures = {};
    for (const step of schedule) {
      await sleep(Math.max(0, step.at - (performance.now() - t0)));
      if (step.key !== undefined) await page.keyboard.press(step.key);
      else figures[step.cpu] = await cpu(pid, step.ms);
    }
    return figures;
  } finally {
    await close();
  }
}

async function measure(kind, page_path) {
  const { browser, close, pid } = await launch(kind, { headed: true });
  const figures = {};
  // The keys pressed and the form's spans of time measured, from the navigation: the floor's
  // schedule.
  const schedule = [];
  let t0 = 0;
  const press = async (key) => {
    schedule.push({ at: performance.now() - t0, key });
    await page.keyboard.press(key);
  };
  const formCpu = async (name, ms) => {
    schedule.push({ at: performance.now() - t0, cpu: name, ms });
    figures[name] = await cpu(pid, ms);
  };
  let page;
  try {
    // The earlier page reads its bench switch from the address, this one from the test driver.
    page = await newTestPage(browser, { bench: true });
    const text = () => page.evaluate(() => telvo.screenText());
    t0 = performance.now();
    await page.goto(`${pathToFileURL(page_path).href}?bench=1`);
    await waitFor('the first frame', 10000, () => page.evaluate(() => telvo.firstFrameMs !== null));
    figures.load = await page.evaluate(() => telvo.firstFrameMs);
    await waitFor('the pulsing wait', 10000, async () => (await text()).includes('Press any key'));
    await sleep(500);
    figures.pulse = await cpu(pid, 5000);

    const keyAt = await page.evaluate(() => performance.now());
    await press('x');
    await waitFor('the carousel', 15000, async () => (await text()).includes('Exit'));
    await sleep(1500);
    figures.carousel = await cpu(pid, 5000);
    await sleep(3500);  // past 100 passes
    let times = await page.evaluate(() => Array.from(telvo.frameTimes.subarray(0, telvo.frameCount)));
    // After the key: the blank screen (2 s), the intro, the first caption (2 s), the second
    // caption (1 s), then the carousel's passes.
    const silences = [];
    for (let i = 1; i < times.length; ++i)
      if (times[i] > keyAt && times[i] - times[i - 1] >= 900) silences.push(i);
    if (silences.length < 3) throw new Error(`the intro and the carousel were not seen (${silences.length} pauses)`);
    figures.intro = times[silences[1] - 1] - times[silences[0]];
    if (times.length <= silences[2] + 100) throw new Error('the carousel did not run 100 passes');
    figures.passes = times[silences[2] + 100] - times[silences[2]];

    // The slide: Right, then 80 moves 3 ms apart in the band (rows 1-12), the title put there
    // after the last. Moves that find the band already blank change nothing and show no frame,
    // so the slide is timed from its first frame in the band to its last (the earlier page logs
    // no tops: not timed).
    const rightAt = await page.evaluate(() => performance.now());
    await press('ArrowRight');
    await sleep(1000);
    const slide = await page.evaluate((after) => {
      if (!telvo.frameTops) return null;
      let first = -1, last = -1;
      for (let i = 0; i < telvo.frameCount; ++i) {
        if (telvo.frameTimes[i] <= after || telvo.frameTops[i] < 0 || telvo.frameTops[i] >= 12 * 16) continue;
        if (first < 0) first = i;
        last = i;
      }
      return first < 0 ? null : telvo.frameTimes[last] - telvo.frameTimes[first];
    }, rightAt);
    figures.slide = slide === null ? NaN : slide;

    await press('Enter');
    await sleep(2000);
    await formCpu('form', 5000);
    // The same wait from 10 s after the form opened, the browser's answer to the key over.
    await sleep(3000);
    await formCpu('formSettled', 5000);
  } finally {
    await close();
  }
  figures.schedule = schedule;
  return figures;
}

let missed = 0;
function median(values) {
  const sorted = [...values].sort((a, b) => a - b), n = sorted.length;
  return n % 2 === 1 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}
// Prints the median (lowest-highest); a bound is judged on the highest.
function line(name, values, unit, digits, bound = null) {
  const m = median(values);
  const ok = bound === null || Math.max(...values) <= bound;
  if (!ok) missed += 1;
  const range = values.length > 1 ? ` (${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)})` : '';
  console.log(`${bound === null ? '    ' : ok ? 'ok  ' : 'MISS'} ${name}: ${m.toFixed(digits)}${range} ${unit}` +
              (bound === null ? '' : ` (bound ${bound} ${unit})`));
}

const pages = [['this page', pagePath]];
if (beforePath) pages.push(['before', beforePath]);
// TELVO_WEB_BROWSER (chromium or firefox): that browser alone.
for (const kind of process.env.TELVO_WEB_BROWSER ? [process.env.TELVO_WEB_BROWSER] : Object.keys(browsers)) {
  if (!installed(kind)) {
    console.log(`SKIP ${kind}: not installed (Debian package ${browsers[kind].package})`);
    continue;
  }
  // Round by round, each page and then the floor, so that each round's ratio to the floor is
  // taken under the same load of the machine.
  const runs = new Map(pages.map(([label]) => [label, []]));
  const floors = [];
  for (let r = 0; r < rounds; ++r) {
    for (const [label, file] of pages) runs.get(label).push(await measure(kind, file));
    floors.push(await measureFloor(kind, runs.get('this page')[r].schedule));
  }
  console.log(`\n${kind}, the floor (${path.basename(floorPath)}: one cell-sized rectangle repainted at the cursor's rate), ` +
              `${rounds} rounds, headed on Xvfb:`);
  line('CPU: floor, 2 s after its Enter, browser', floors.map((f) => f.form.browser), '% of a core', 2);
  line('CPU: floor, 2 s after its Enter, X server', floors.map((f) => f.form.x), '% of a core', 2);
  line('CPU: floor, 10 s after its Enter, browser', floors.map((f) => f.formSettled.browser), '% of a core', 2);
  line('CPU: floor, 10 s after its Enter, X server', floors.map((f) => f.formSettled.x), '% of a core', 2);
  for (const [label, file] of pages) {
    const judged = label === 'this page';
    const of = (f) => runs.get(label).map(f);
    console.log(`\n${kind}, ${label} (${path.basename(path.dirname(path.dirname(file)))}), ${rounds} rounds, headed on Xvfb:`);
    line('Load: navigation to the first splash frame', of((f) => f.load), 'ms', 1);
    line('CPU: pulsing wait, browser', of((f) => f.pulse.browser), '% of a core', 2);
    line('CPU: pulsing wait, X server', of((f) => f.pulse.x), '% of a core', 2);
    line('CPU: carousel, browser', of((f) => f.carousel.browser), '% of a core', 2);
    line('CPU: carousel, X server', of((f) => f.carousel.x), '% of a core', 2);
    line('CPU: form waiting, browser', of((f) => f.form.browser), '% of a core', 2);
    line('CPU: form waiting, X server', of((f) => f.form.x), '% of a core', 2);
    line('CPU: form waiting from 10 s on, browser', of((f) => f.formSettled.browser), '% of a core', 2);
    line('CPU: form waiting from 10 s on, X server', of((f) => f.formSettled.x), '% of a core', 2);
    // Each round's ratio to that round's floor; judged on the median of the rounds' ratios, as
    // each is two measures of a shared machine.
    for (const [name, part] of [['form waiting / the floor', 'form'], ['form waiting from 10 s on / the floor', 'formSettled']]) {
      const bound = 1.2;
      const ratios = runs.get(label).map((f, i) => f[part].browser / floors[i][part].browser);
      const ok = median(ratios) <= bound;
      if (judged && !ok) missed += 1;
      console.log(`${!judged ? '    ' : ok ? 'ok  ' : 'MISS'} CPU: ${name}, browser: ` +
                  `${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}) x` +
                  (judged ? ` (bound ${bound} x, on the median)` : ''));
    }
    line('Pacing: title slide / 240 ms', of((f) => f.slide / 240), 'x', 4, judged ? 1.02 : null);
    line('Pacing: intro / 1,780 ms', of((f) => f.intro / 1780), 'x', 4, judged ? 1.02 : null);
    line('Pacing: 100 carousel passes / 7,500 ms', of((f) => f.passes / 7500), 'x', 4, judged ? 1.02 : null);
    if (terminal !== null) {
      line(`Pacing: title slide / the terminal's ${terminal.slide_ms.toFixed(1)} ms`, of((f) => f.slide / terminal.slide_ms),
           'x', 4, judged ? 1.02 : null);
      line(`Pacing: intro / the terminal's ${terminal.intro_ms.toFixed(1)} ms`, of((f) => f.intro / terminal.intro_ms),
           'x', 4, judged ? 1.02 : null);
      line(`Pacing: 100 carousel passes / the terminal's ${terminal.passes_ms.toFixed(1)} ms`,
           of((f) => f.passes / terminal.passes_ms), 'x', 4, judged ? 1.02 : null);
    }
  }
}
process.exit(missed === 0 ? 0 : 1);
