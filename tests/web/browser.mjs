// Debian's browsers for the web tests and the benchmark: Chromium (package chromium) over the
// DevTools protocol and Firefox ESR (package firefox-esr) over WebDriver BiDi, both through the
// pinned puppeteer-core, headless unless `headed` (the benchmark's, on an X display of its own).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(path.join(process.env.NODE_PATH || process.cwd(), 'x'));
const puppeteer = require('puppeteer-core');

export const browsers = {
  chromium: { executable: '/usr/bin/chromium', package: 'chromium' },
  firefox: { executable: '/usr/bin/firefox-esr', package: 'firefox-esr' },
};

export function installed(kind) { return fs.existsSync(browsers[kind].executable); }

// `downloads`: the directory the page's downloads go to. `env`: the browser's environment (the
// benchmark's DISPLAY). `firefoxPrefs`: more preferences for Firefox's profile.
export async function launch(kind = 'chromium', { headed = false, downloads = null, env = process.env,
                                                  firefoxPrefs = {} } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `telvo-${kind}-`));
  // Headed: a window of its own size, where the page's box is 960 x 720.
  const viewport = headed ? null : { width: 1280, height: 900 };
  let browser;
  if (kind === 'firefox') {
    const prefs = { 'browser.shell.checkDefaultBrowser': false, 'datareporting.policy.dataSubmissionEnabled': false };
    if (downloads !== null) {
      Object.assign(prefs, {
        'browser.download.folderList': 2, 'browser.download.dir': downloads, 'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream', 'browser.download.panel.shown': true,
        // The downloads panel would open at each download and take the window's focus from the page.
        'browser.download.alwaysOpenPanel': false,
      });
    }
    Object.assign(prefs, firefoxPrefs);
    browser = await puppeteer.launch({ browser: 'firefox', executablePath: browsers.firefox.executable,
                                       protocol: 'webDriverBiDi', headless: !headed, userDataDir: profile,
                                       extraPrefsFirefox: prefs, defaultViewport: viewport, env,
                                       args: headed ? ['--width=1100', '--height=900'] : [] });
  } else {
    const args = ['--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  `--user-data-dir=${profile}`];
    if (!headed) args.push('--headless', '--disable-gpu');
    else args.push('--window-size=1100,900', '--window-position=0,0');
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium refuses root without it
    if (process.env.TELVO_BROWSER_ARGS) args.push(...process.env.TELVO_BROWSER_ARGS.split(' '));  // a test's own
    browser = await puppeteer.launch({ executablePath: browsers.chromium.executable, headless: !headed, args,
                                       defaultViewport: viewport, env });
  }
  return {
    browser, kind,
    // The browser's process, whose descendants are the rest of it.
    pid: browser.process() ? browser.process().pid : null,
    close: async () => { await browser.close(); fs.rmSync(profile, { recursive: true, force: true }); },
  };
}

// A page whose test mode is on with `config` (see host/web/page.js): set before the page's
// scripts run, as only a test driver can.
export async function newTestPage(browser, config) {
  const page = await browser.newPage();
  if (config !== null) await page.evaluateOnNewDocument((c) => { window.telvoTestConfig = c; }, config);
  return page;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, timeoutMs, test) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// Whether the tab answers a trivial evaluation within `ms`: a tab whose script never yields
// does not.
export async function responsive(page, ms) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(false), ms); });
  try {
    return await Promise.race([page.evaluate(() => 1 + 1).then((v) => v === 2, () => false), late]);
  } finally {
    clearTimeout(timer);
  }
}
