// In Debug mode the browser shows what failed in an app's code: the page of an app whose form
// could not be made carries the message, and a failed event shows an Element error message.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer({
    args: ['--debug'],
    apps: ['tests/session-home/apps/faulty.dll', 'apps/demo.dll'],
  });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('a form that cannot be made shows why', async () => {
  const { page } = browser;
  await page.goto(server.url('/faulty?ctor'));
  const text = page.getByText('The app failed: app faulty, event qxLoad: constructor says <no>');
  await text.waitFor();
  assert.equal(await page.getByText('tarvo web not exist !').count(), 0);
});

test('a failed click shows an error message and the page goes on', async () => {
  const { page, consoleErrors } = browser;
  await page.goto(server.url('/faulty'));
  const button = page.locator('[data-qx="Button1"]');
  await button.waitFor();
  await button.click();
  const message = page.locator('.el-message--error');
  await message.waitFor();
  assert.equal(
    (await message.innerText()).trim(),
    'app faulty, form TFormFaulty, component Button1, event onclick: click handler failed',
  );
  assert.deepEqual(consoleErrors, []);
});

test('a mistyped address lists the installed apps', async () => {
  const { page } = browser;
  const response = await page.goto(server.url('/fautly'));
  assert.equal(response.status(), 404);
  assert.deepEqual(await page.locator('li a').allInnerTexts(), ['demo', 'faulty']);
});
