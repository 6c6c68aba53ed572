// The to-do app end to end in a real browser: add (Enter and the button), edit in place, tick,
// filter, delete after a Yes/No question, and a reload that reads the same list back from the
// database. The form fills the window and follows it when the window changes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { artifactsDir, launchBrowser, startServer } from './harness.mjs';

let server;
let browser;
let page;

const control = (name) => page.locator(`[data-qx="${name}"]`);
const input = (name) => page.locator(`input[data-qx="${name}"]`);
const shot = (file) => page.screenshot({ path: path.join(artifactsDir(), file) });
const mounted = () => page.waitForFunction(() => document.getElementById('app')?.__vue__);
const status = (text) =>
  page.waitForFunction(
    (t) => document.querySelector('[data-qx="LabelStatus"]')?.innerText === t,
    text,
  );
// The titles of the rows shown, in order.
const titles = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('input[data-qx^="Edit"]')]
      .filter((e) => e.dataset.qx !== 'EditNew' && e.offsetParent !== null)
      .map((e) => e.value),
  );
const rowsAre = async (expected) => {
  await page.waitForFunction(
    (want) =>
      JSON.stringify(
        [...document.querySelectorAll('input[data-qx^="Edit"]')]
          .filter((e) => e.dataset.qx !== 'EditNew' && e.offsetParent !== null)
          .map((e) => e.value),
      ) === JSON.stringify(want),
    expected,
  ).catch(async (err) => assert.fail(`rows ${JSON.stringify(await titles())}: ${err.message}`));
};

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = browser.page;
  await page.setViewportSize({ width: 1280, height: 800 });
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the list starts empty on the embedded database, with no configuration', async () => {
  await page.goto(server.url('/todo'));
  await mounted();
  await status('0 to do, 0 done');
  const app = await page.locator('#app').boundingBox();
  assert.equal(Math.round(app.width), 1280);
  assert.equal(Math.round(app.height), 800);
});

test('Enter in the edit presses Add; the button adds too', async () => {
  await input('EditNew').fill('Buy milk');
  await input('EditNew').press('Enter');
  await rowsAre(['Buy milk']);
  assert.equal(await input('EditNew').inputValue(), '');
  await input('EditNew').fill('Walk dog');
  await control('ButtonAdd').click();
  await rowsAre(['Buy milk', 'Walk dog']);
  await status('2 to do, 0 done');
});

test('Escape presses the Cancel button, which clears the edit', async () => {
  await input('EditNew').fill('never mind');
  await input('EditNew').press('Escape');
  await page.waitForFunction(() => document.querySelector('input[data-qx="EditNew"]').value === '');
  await rowsAre(['Buy milk', 'Walk dog']);
});

test('ticking, editing in place and filtering', async () => {
  await control('Check0').click();
  await status('1 to do, 1 done');
  await input('Edit1').fill('Walk the dog');
  await control('ButtonDone').click();
  await rowsAre(['Buy milk']);
  await control('ButtonActive').click();
  await rowsAre(['Walk the dog']);
  await control('ButtonAll').click();
  await rowsAre(['Buy milk', 'Walk the dog']);
  await shot('todo-1280x800.png');
});

test('delete asks first: No keeps the row, Yes removes it', async () => {
  await control('Delete0').click();
  const box = page.locator('.el-message-box');
  await box.waitFor();
  assert.match(await box.innerText(), /Delete "Buy milk"\?/);
  await box.getByRole('button', { name: 'No' }).click();
  await page.waitForTimeout(300);
  await rowsAre(['Buy milk', 'Walk the dog']);
  await control('Delete0').click();
  await page.locator('.el-message-box').getByRole('button', { name: 'Yes' }).click();
  await rowsAre(['Walk the dog']);
  await status('1 to do, 0 done');
});

test('a reload reads the same list back from the database', async () => {
  await page.reload();
  await mounted();
  await rowsAre(['Walk the dog']);
  await status('1 to do, 0 done');
});

test('the form follows the window', async () => {
  await page.setViewportSize({ width: 375, height: 667 });
  await page.waitForFunction(
    () => Math.round(document.getElementById('app').getBoundingClientRect().width) === 375,
  );
  const add = await control('ButtonAdd').boundingBox();
  assert.ok(add.x + add.width <= 375, `Add ends at ${add.x + add.width}`);
  const row = await input('Edit0').boundingBox();
  assert.ok(row.width > 100 && row.x + row.width < 375, `row edit ${JSON.stringify(row)}`);
  await shot('todo-375x667.png');
  assert.deepEqual(browser.consoleErrors, []);
});
