// Drives headless Chromium over an emulated network for bench/firstload.sh. Each argument is
// "label|url|selector": the time from navigation to the selector being visible, and the bytes
// received, for a cold cache (a fresh profile), a second visit and a reload in the same profile.
// Prints the median of RUNS runs and the single runs.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const RUNS = Number(process.env.RUNS || 3);
const NETWORK = {
  offline: false,
  latency: 150, // ms added to each request: the round trip
  downloadThroughput: (1.6e6 / 8), // bytes per second
  uploadThroughput: (1.6e6 / 8),
};

async function measure(page, cdp, go, selector) {
  const seen = { bytes: 0, requests: 0, revalidated: 0 };
  const onFinished = (e) => (seen.bytes += e.encodedDataLength);
  const onResponse = (e) => {
    if (e.response.url.startsWith('data:')) return;
    seen.requests++;
    if (e.response.status === 304) seen.revalidated++;
  };
  cdp.on('Network.loadingFinished', onFinished);
  cdp.on('Network.responseReceived', onResponse);
  const start = Date.now();
  await go();
  await page.waitForSelector(selector, { state: 'visible', timeout: 60000 });
  const ms = Date.now() - start;
  // Requests still under way (a font, a timer's command) count with the load they belong to.
  await page.waitForTimeout(300);
  cdp.off('Network.loadingFinished', onFinished);
  cdp.off('Network.responseReceived', onResponse);
  return { ms, ...seen };
}

async function runOnce(url, selector) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-firstload-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1024, height: 768 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', NETWORK);
    const cold = await measure(page, cdp, () => page.goto(url, { waitUntil: 'commit' }), selector);
    await page.goto('about:blank');
    const visit = await measure(page, cdp, () => page.goto(url, { waitUntil: 'commit' }), selector);
    const reload = await measure(page, cdp, () => page.reload({ waitUntil: 'commit' }), selector);
    return { cold, visit, reload };
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

for (const arg of process.argv.slice(2)) {
  const [label, url, selector] = arg.split('|');
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await runOnce(url, selector));
  for (const kind of ['cold', 'visit', 'reload']) {
    const ms = runs.map((r) => r[kind].ms);
    const kb = runs.map((r) => Math.round(r[kind].bytes / 1024));
    const last = runs.at(-1)[kind];
    console.log(
      `${label.padEnd(32)} ${kind.padEnd(6)} ${String(median(ms)).padStart(6)} ms ` +
        `${String(median(kb)).padStart(6)} KB  ${last.requests} requests, ` +
        `${last.revalidated} revalidated  (runs: ${ms.join(' / ')} ms)`,
    );
  }
}
