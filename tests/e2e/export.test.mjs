// The demo's exported page (leaflet.html, written by `tarvo-server --export`) in a real
// browser: it renders from the files alone, without a session, and never calls the server.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { commandOf, launchBrowser, startServer } from './harness.mjs';

let server;
let browser;
let page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = browser.page;
  // Every interval the page starts, to tell that none is a heartbeat.
  await page.addInitScript(() => {
    const set = window.setInterval;
    window.qxIntervals = [];
    window.setInterval = function (fn, delay, ...rest) {
      window.qxIntervals.push(delay);
      return set.call(window, fn, delay, ...rest);
    };
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the exported demo page renders without a session and sends no heartbeat', async () => {
  const run = spawnSync(process.env.TARVO_SERVER, ['--export', '--home', server.home], {
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, run.stderr);
  const file = path.join(server.home, 'leaflet.html');
  assert.deepEqual(run.stdout.split('\n').filter((l) => l.endsWith('.html')), [file]);
  const bytes = fs.readFileSync(file);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);

  const commands = [];
  page.on('request', (r) => {
    const c = commandOf(r);
    if (c) commands.push(c);
  });
  await page.goto(server.url('/leaflet.html'));
  await page.waitForFunction(() => document.getElementById('app')?.__vue__);
  assert.equal(await page.title(), 'Tarvo Server demo leaflet');
  assert.equal(
    await page.locator('[data-qx="LabelPanel"]').innerText(),
    'A static page: no session, no heartbeat.',
  );
  // Long enough for a page's start-up requests to have gone out.
  await page.waitForTimeout(500);
  assert.deepEqual(commands, []);
  const intervals = await page.evaluate(() => window.qxIntervals);
  assert.ok(!intervals.includes(200000), `intervals started: ${intervals}`);
  assert.deepEqual(browser.offHost, []);
  assert.deepEqual(browser.consoleErrors, []);
});
