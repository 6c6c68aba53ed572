// Apps in worker processes, in the browser: a tab whose app's worker dies says "Session ended"
// at its next click and offers a reload, while a tab of another app goes on as if nothing
// happened.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { artifactsDir, launchBrowser, startServer, until } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer({ apps: ['apps/demo.dll', 'fixtures/crash/crashfix.dll'] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function open(app) {
  const page = await browser.context.newPage();
  await page.goto(server.url('/' + app));
  await page.waitForFunction(() => document.getElementById('app')?.__vue__?.clientid > 0);
  return page;
}

const text = (page, name) => page.locator(`[data-qx="${name}"]`).innerText();

test("a crash ends its own app's tab and no other", async () => {
  const demo = await open('demo');
  const crash = await open('crashfix');

  await crash.locator('[data-qx="ButtonOk"]').click();
  await until(async () => (await text(crash, 'Label1')) === 'ok', { what: 'the fixture answers' });

  // The worker dies of a null pointer in the handler.
  await crash.locator('[data-qx="ButtonNull"]').dispatchEvent('click');
  await until(() => /\[ERROR\] app crashfix: worker \d+ died \(SIGSEGV\)/.test(server.output()), {
    what: 'the crash report',
  });

  await crash.locator('[data-qx="ButtonOk"]').dispatchEvent('click');
  const box = crash.locator('.el-message-box');
  await box.waitFor({ state: 'visible' });
  assert.equal(await box.locator('.el-message-box__title').innerText(), 'Session ended');
  await crash.screenshot({ path: path.join(artifactsDir(), 'isolation-ended.png') });

  // The other app's tab still works, by mouse and by keyboard.
  await demo.locator('[data-qx="Button1"]').click();
  await until(async () => (await text(demo, 'Label1')).startsWith('Hi, '), {
    what: "the demo's answer",
  });
  await demo.locator('[data-qx="Edit1"]').fill('again');
  await demo.locator('[data-qx="Button1"]').focus();
  await demo.keyboard.press('Enter');
  await until(async () => (await text(demo, 'Label1')) === 'Hi, again!', {
    what: 'the demo after typing',
  });

  // Reloading the ended tab gets a new worker and a working session.
  await box.getByRole('button', { name: 'Reload' }).click();
  await crash.waitForFunction(() => document.getElementById('app')?.__vue__?.clientid > 0);
  await crash.locator('[data-qx="ButtonOk"]').click();
  await until(async () => (await text(crash, 'Label1')) === 'ok', { what: 'the reloaded tab' });
  await demo.close();
  await crash.close();
});
