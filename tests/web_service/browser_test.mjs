// The page served by telvo-appgen-web, in headless Chromium and Firefox: the Artist form filled
// and saved arrives in the spool byte for byte as the program saves it, with its log line, the
// page says "Sent" and still offers the download, and the service's policy holds the page with no
// violation; with the service stopped before the save, the page says the send failed and the
// download is there.
// Usage: node browser_test.mjs SERVICE PAGE_DIR REFERENCE_APP WORK_DIR [BASE_URL]
//   BASE_URL: the page through a proxy in front of the service (the nginx test); then the service
//   is the proxy's, already running, and SERVICE is its spool directory.
// Exits 77 (skipped) when the browser asked for (TELVO_WEB_BROWSER) is not installed.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { browsers, installed, launch, newTestPage, sleep, waitFor } from '../web/browser.mjs';

const [service, pageDir, referenceApp, workDir, proxied] = process.argv.slice(2);
const kind = process.env.TELVO_WEB_BROWSER || 'chromium';
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} [${kind}] ${what}`);
  if (!ok) failures += 1;
}
if (!installed(kind)) {
  console.log(`SKIP [${kind}] not installed: ${browsers[kind].executable} (Debian package ${browsers[kind].package})`);
  process.exit(77);
}

// The service on a free loopback port: its URL, its spool and a way to stop it.
async function startService(name) {
  const spool = path.join(workDir, `spool-${kind}-${name}`);
  fs.rmSync(spool, { recursive: true, force: true });
  fs.mkdirSync(spool, { recursive: true });
  const child = spawn(service, ['--listen=127.0.0.1:0', `--spool=${spool}`, `--page=${pageDir}`],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^listening on (\S+)\n/.exec(out);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`the service ended with status ${code}`)));
  });
  const stopped = new Promise((resolve) => child.on('exit', resolve));
  return { url, spool, stop: async () => { child.kill('SIGTERM'); await stopped; } };
}

function kept(spool) {
  const found = [];
  for (const dir of fs.readdirSync(spool)) {
    const full = path.join(spool, dir);
    if (fs.statSync(full).isDirectory()) for (const f of fs.readdirSync(full)) found.push(path.join(dir, f));
  }
  return found;
}

// Watches the page for policy violations and page errors from before its scripts run.
async function watchedPage(browser, config, downloads) {
  const page = await newTestPage(browser, config);
  await page.evaluateOnNewDocument(() => {
    window.policyViolations = [];
    document.addEventListener('securitypolicyviolation',
                              (e) => window.policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  if (kind === 'chromium') {  // Firefox's download directory is set at its launch
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  return { page, errors };
}

const saveScript = '@5000,x,@15000,ArrowRight,+1000,Enter,+1000,=Zq,Enter*29,y';
const expected = fs.readFileSync(referenceApp);

async function sent(browser, downloads, base, spool) {
  const { page, errors } = await watchedPage(browser, { test: '1', keys: saveScript, captures: '' }, downloads);
  await page.goto(base);
  const outcome = await waitFor('the send\'s outcome', 30000,
                                () => page.evaluate(() => telvo.sent.find((s) => !/sending/.test(s.text)) || null));
  check(outcome.ok && /Sent$/.test(outcome.text), `the page says ${JSON.stringify(outcome.text)}`);
  const line = await page.evaluate(() => document.getElementById('sent').textContent);
  check(line === 'Zq-Artist.app: Sent', `the line under the canvas: ${JSON.stringify(line)}`);
  const files = kept(spool);
  check(files.length === 1 && /^\d{8}T\d{6}Z-[A-Za-z0-9]{8}\/Zq-Artist\.app$/.test(files[0]),
        `arrived as SPOOL/<conn>/Zq-Artist.app: ${files}`);
  if (files.length === 1) {
    const got = fs.readFileSync(path.join(spool, files[0]));
    check(Buffer.compare(got, expected) === 0, `byte for byte the program's (${got.length} bytes)`);
    const log = fs.readFileSync(path.join(spool, 'sessions.log'), 'utf8');
    check(new RegExp(`^\\S+Z client=127\\.0\\.0\\.1 dir=${path.dirname(files[0])} saved=1 status=0\\n$`).test(log),
          `its log line: ${JSON.stringify(log)}`);
  }
  const download = path.join(downloads, 'Zq-Artist.app');
  await waitFor('the download', 10000, () => fs.existsSync(download) && fs.statSync(download).size === 2000).catch(() => {});
  check(fs.existsSync(download) && Buffer.compare(fs.readFileSync(download), expected) === 0, 'the download is offered too');
  const violations = await page.evaluate(() => window.policyViolations);
  check(violations.length === 0 && errors.length === 0,
        `the page keeps to the service's policy: ${violations.join('; ')} ${errors.join('; ')}`);
  await page.close();
}

// The page's own form, from the service: the Artist form with "Zq" saved by keyboard arrives in
// the spool byte for byte as the program saves it, the form's module instance kept to the same
// policy.
async function formSent(browser, downloads, base, spool) {
  const { page, errors } = await watchedPage(browser, null, downloads);
  await page.goto(base);
  await waitFor('the first frame', 5000, () => page.evaluate(() => telvo.firstFrameMs !== null));
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await waitFor('the form', 5000, () => page.evaluate(() => telvo.formReady === true));
  await page.keyboard.press('Tab');
  await page.keyboard.press(' ');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Zq');
  await page.keyboard.press('Enter');
  const outcome = await waitFor('the form\'s send', 30000,
                                () => page.evaluate(() => telvo.sent.find((s) => !/sending/.test(s.text)) || null));
  check(outcome.ok && outcome.text === 'Zq-Artist.app: Sent', `the form's save is sent: ${JSON.stringify(outcome.text)}`);
  const files = kept(spool);
  check(files.length === 1 && Buffer.compare(fs.readFileSync(path.join(spool, files[0])), expected) === 0,
        `the form's file arrived byte for byte the program's: ${files}`);
  const violations = await page.evaluate(() => window.policyViolations);
  check(violations.length === 0 && errors.length === 0,
        `the page and its form keep to the service's policy: ${violations.join('; ')} ${errors.join('; ')}`);
  await page.close();
}

// The page from a plain server of another kind: it has no config.json, so nothing is sent.
async function otherServer(browser, downloads) {
  const html = fs.readFileSync(path.join(pageDir, 'telvo-appgen.html'));
  const posts = [];
  const server = http.createServer((request, response) => {
    if (request.method !== 'GET') posts.push(request.url);
    if (request.url === '/') response.writeHead(200, { 'Content-Type': 'text/html' }).end(html);
    else response.writeHead(404).end('no');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const before = fs.readdirSync(downloads).length;
  const { page } = await watchedPage(browser, { test: '1', keys: saveScript, captures: '' }, downloads);
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await waitFor('the save', 30000, () => page.evaluate(() => telvo.saved.length === 1));
  await waitFor('the download', 10000, () => fs.readdirSync(downloads).length > before).catch(() => {});
  await sleep(500);
  const sentNothing = await page.evaluate(() => telvo.sent.length === 0 && document.getElementById('sent').textContent === '');
  check(sentNothing && posts.length === 0, `from another server nothing is sent (${posts.length} requests other than GET)`);
  check(fs.readdirSync(downloads).length > before, 'and the download is offered as ever');
  await page.close();
  server.close();
}

const screenText = (page) => page.evaluate(() => telvo.screenText());

// Real keys, in real time: the page is loaded, then the service stops, then the form is saved.
async function stoppedService(browser, downloads, stop) {
  const { page } = await watchedPage(browser, null, downloads);
  await page.goto(base);
  await waitFor('"Press any key to continue"', 15000, async () => (await screenText(page)).includes('Press any key'));
  await stop();
  await page.keyboard.press('x');
  await waitFor('the carousel', 20000, async () => (await screenText(page)).includes('Exit'));
  await sleep(1500);
  await page.keyboard.press('ArrowRight');
  await waitFor('the Artist caption', 3000, async () => (await screenText(page)).includes('Artist'));
  const carousel = await screenText(page);
  await page.keyboard.press('Enter');
  await waitFor('the form', 3000, async () => (await screenText(page)) !== carousel &&
                !(await screenText(page)).includes('Application'));
  await page.keyboard.type('Zq');
  for (let i = 0; i < 29; ++i) await page.keyboard.press('Enter');
  await page.keyboard.type('y');
  const outcome = await waitFor('the send\'s outcome', 15000,
                                () => page.evaluate(() => telvo.sent.find((s) => !/sending/.test(s.text)) || null));
  check(!outcome.ok && /not sent/.test(outcome.text) && /download/.test(outcome.text),
        `the service stopped, the page says ${JSON.stringify(outcome.text)}`);
  const download = path.join(downloads, 'Zq-Artist.app');
  await waitFor('the download', 10000, () => fs.existsSync(download) && fs.statSync(download).size === 2000).catch(() => {});
  check(fs.existsSync(download) && Buffer.compare(fs.readFileSync(download), expected) === 0,
        'and the download is there, byte for byte the program\'s');
  const listed = await page.evaluate(() => Array.from(document.querySelectorAll('#saved-list a')).map((a) => a.download));
  check(listed.includes('Zq-Artist.app'), `the page still lists it: ${listed}`);
  await page.close();
}

let base = proxied;
const downloadsRoot = path.join(workDir, `downloads-${kind}`);
fs.rmSync(downloadsRoot, { recursive: true, force: true });
const launched = await launch(kind, { downloads: path.join(downloadsRoot, 'sent') });
fs.mkdirSync(path.join(downloadsRoot, 'sent'), { recursive: true });
try {
  if (proxied) {
    await sent(launched.browser, path.join(downloadsRoot, 'sent'), proxied, service);
  } else {
    const running = await startService('sent');
    base = running.url;
    await sent(launched.browser, path.join(downloadsRoot, 'sent'), base, running.spool);
    await running.stop();
    const formService = await startService('form');
    await formSent(launched.browser, path.join(downloadsRoot, 'sent'), formService.url, formService.spool);
    await formService.stop();
    // Chromium's downloads go where each page's session says; Firefox's where its launch did.
    const other = path.join(downloadsRoot, kind === 'chromium' ? 'other' : 'sent');
    fs.mkdirSync(other, { recursive: true });
    await otherServer(launched.browser, other);
  }
} catch (e) {
  check(false, `the send: ${e.stack}`);
}
await launched.close();
if (!proxied) {
  // A browser of its own, for a download directory of its own (Firefox's is set at launch).
  const second = await launch(kind, { downloads: path.join(downloadsRoot, 'stopped') });
  fs.mkdirSync(path.join(downloadsRoot, 'stopped'), { recursive: true });
  try {
    const running = await startService('stopped');
    base = running.url;
    await stoppedService(second.browser, path.join(downloadsRoot, 'stopped'), running.stop);
    check(kept(running.spool).length === 0, 'nothing arrived');
  } catch (e) {
    check(false, `the stopped service: ${e.stack}`);
  }
  await second.close();
}
console.log(failures === 0 ? 'all service page tests passed' : `${failures} service page checks failed`);
process.exit(failures === 0 ? 0 : 1);
