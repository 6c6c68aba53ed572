// A network blip does not end the page: while the server cannot be reached the page says so and
// waits, and what the user did meanwhile reaches the app once each, in order, once it answers.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandOf, launchBrowser, recordCommands, startServer, until } from './harness.mjs';

let server;
let browser;
let page;

const control = (name) => page.locator(`[data-qx="${name}"]`);
const notice = () => page.locator('.el-notification', { hasText: 'Network is disconnected!' });

async function reported(text) {
  await page.waitForFunction(
    (t) => document.querySelector('[data-qx="StatusBar1"] span:last-child')?.innerText === t,
    text,
    { timeout: 15000 },
  );
}

// The gallery counts the events it ran in its status bar's first panel, and logs each, newest
// first.
const eventCount = async () =>
  parseInt(await control('StatusBar1').locator('span').first().innerText(), 10);
const newestLog = (n) =>
  control('ListLog').locator('.qx-list-row').evaluateAll((rows, k) => rows.slice(0, k).map((r) => r.innerText), n);

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = browser.page;
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.url('/gallery'));
  await page.waitForFunction(() => document.getElementById('app')?.__vue__);
  await control('PageControl1').locator('.qx-tab', { hasText: 'Choices' }).click();
  await reported('PageControl1.OnChange Choices');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('clicks made offline reach the app once each, in order, when the network is back', async () => {
  const before = await eventCount();
  const failedBeats = [];
  page.on('requestfailed', (r) => {
    if (commandOf(r)?.m === 'heart') failedBeats.push(r);
  });
  await browser.context.setOffline(true);
  await control('RadioButton2').click();
  await notice().waitFor({ state: 'visible' });
  await control('RadioGroup1').locator('.el-radio', { hasText: 'Fast' }).click();
  // Two heartbeats have asked in vain: the page keeps trying and never calls the session ended.
  await until(() => failedBeats.length >= 2, { what: 'two failed retries' });
  assert.equal(await page.locator('.el-message-box').count(), 0);
  assert.equal(await eventCount(), before);

  await browser.context.setOffline(false);
  await reported('RadioGroup1.OnClick Fast');
  await notice().waitFor({ state: 'detached' });
  assert.deepEqual(await newestLog(3), [
    'RadioGroup1.OnClick Fast',
    'RadioButton2.OnClick',
    'PageControl1.OnChange Choices',
  ]);
  assert.equal(await eventCount(), before + 2);
  assert.equal(await page.locator('.el-message-box').count(), 0);
});

test('a 502 from a proxy on the way is sent again, once', async () => {
  const before = await eventCount();
  const sent = recordCommands(page);
  let refused = 0;
  const spin = '**/_command';
  await page.route(spin, (route) =>
    commandOf(route.request())?.c === 'SpinEdit1' && refused++ === 0
      ? route.fulfill({ status: 502, body: 'Bad Gateway' })
      : route.continue(),
  );
  try {
    await control('SpinEdit1').locator('.el-input-number__increase').click();
    await reported('SpinEdit1.OnChange 31');
  } finally {
    await page.unroute(spin);
  }
  assert.equal(sent.filter((s) => s.command.c === 'SpinEdit1').length, 2, 'refused once, then sent');
  assert.equal(await eventCount(), before + 1);
  await notice().waitFor({ state: 'detached' });
  assert.equal(await page.locator('.el-message-box').count(), 0);
});

test('a tab that comes back into view asks for its session at once', async () => {
  const beat = page.waitForRequest((r) => commandOf(r)?.m === 'heart', { timeout: 5000 });
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  const r = await (await beat).response();
  assert.equal(r.status(), 200);
  assert.deepEqual(browser.offHost, []);
});
