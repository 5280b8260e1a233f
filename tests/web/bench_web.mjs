// The web page's benchmark (tools/bench-web): real time in headless Chromium.
import fs from 'node:fs';
import { pathToFileURL } from 'node:url';
import { launch, sleep, waitFor } from './browser.mjs';

const pagePath = process.argv[2];
let missed = 0;
function figure(name, value, bound, unit, digits) {
  const ok = value <= bound;
  if (!ok) missed += 1;
  console.log(`${ok ? 'ok  ' : 'MISS'} ${name}: ${value.toFixed(digits)} ${unit} (bound ${bound} ${unit})`);
}

const { browser, close } = await launch();
try {
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable', { timeDomain: 'timeTicks' });
  const taskSeconds = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value;
  };
  // The CPU share of a core over `ms` of wall time.
  const cpu = async (ms) => {
    const task0 = await taskSeconds();
    const wall0 = performance.now();
    await sleep(ms);
    const task1 = await taskSeconds();
    return (100 * (task1 - task0) * 1000) / (performance.now() - wall0);
  };
  const text = () => page.evaluate(() => telvo.screenText());

  await page.goto(`${pathToFileURL(pagePath).href}?bench=1`);
  await waitFor('the first frame', 10000, () => page.evaluate(() => telvo.firstFrameMs !== null));
  const load = await page.evaluate(() => telvo.firstFrameMs);
  figure('Load: navigation to the first splash frame', load, 500, 'ms', 1);
  figure('Size: the page', fs.statSync(pagePath).size / 1024, 300, 'KB', 1);

  await waitFor('the pulsing wait', 10000, async () => (await text()).includes('Press any key'));
  await sleep(500);
  figure('CPU: pulsing wait', await cpu(4000), 5, '% of a core', 2);

  const keyAt = await page.evaluate(() => performance.now());
  await page.keyboard.press('x');
  await waitFor('the carousel', 15000, async () => (await text()).includes('Exit'));
  await sleep(1500);
  figure('CPU: carousel', await cpu(5000), 1, '% of a core', 2);
  await sleep(3500);  // past 100 passes
  const times = await page.evaluate(() => Array.from(telvo.frameTimes.subarray(0, telvo.frameCount)));
  // As the native benchmark: after the key, the blank screen (2 s), the intro, the first caption
  // (2 s), the second caption (1 s), then the carousel's passes.
  const silences = [];
  for (let i = 1; i < times.length; ++i)
    if (times[i] > keyAt && times[i] - times[i - 1] >= 900) silences.push(i);
  if (silences.length < 3) throw new Error(`the intro and the carousel were not seen (${silences.length} pauses)`);
  const introFirst = silences[0];
  const introLast = silences[1] - 1;
  const introMs = times[introLast] - times[introFirst];
  figure('Pacing: intro / 1,780 ms', introMs / 1780, 1.02, 'x', 4);
  console.log(`     intro: ${introMs.toFixed(2)} ms over ${introLast - introFirst + 1} frames`);
  const firstPass = silences[2];
  const passes = 100;
  if (times.length <= firstPass + passes) throw new Error('the carousel did not run 100 passes');
  const passesMs = times[firstPass + passes] - times[firstPass];
  figure('Pacing: 100 carousel passes / 7,500 ms', passesMs / 7500, 1.02, 'x', 4);
  console.log(`     carousel: 100 passes in ${passesMs.toFixed(2)} ms`);
} finally {
  await close();
}
process.exit(missed === 0 ? 0 : 1);
