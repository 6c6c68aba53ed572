// The to-do app end to end in a real browser: add (Enter and the button), tick, edit in place,
// filter with the combo box, delete after a Yes/No question, and a reload that reads the same
// list back from the database. The form fills the window and follows it when the window changes.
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
    (t) => document.querySelector('[data-qx="StatusBar"]')?.innerText.trim() === t,
    text,
  );
const row = (title) => control('ListTodo').locator('.qx-list-row', { hasText: title });
// The titles of the rows shown, in order.
const titles = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('[data-qx="ListTodo"] .qx-list-row')].map((e) => e.innerText.trim()),
  );
const rowsAre = async (expected) => {
  await page.waitForFunction(
    (want) =>
      JSON.stringify(
        [...document.querySelectorAll('[data-qx="ListTodo"] .qx-list-row')].map((e) => e.innerText.trim()),
      ) === JSON.stringify(want),
    expected,
  ).catch(async (err) => assert.fail(`rows ${JSON.stringify(await titles())}: ${err.message}`));
};
const filter = async (choice) => {
  await control('ComboFilter').click();
  await page.locator('.el-select-dropdown__item:visible', { hasText: choice }).click();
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
  await row('Buy milk').locator('.el-checkbox').click();
  await status('1 to do, 1 done');
  assert.equal(await row('Buy milk').locator('.el-checkbox.is-checked').count(), 1);
  await row('Walk dog').click();
  await page.waitForFunction(() => document.querySelector('input[data-qx="EditTitle"]').value === 'Walk dog');
  await input('EditTitle').fill('Walk the dog');
  await rowsAre(['Buy milk', 'Walk the dog']);
  await filter('Done');
  await rowsAre(['Buy milk']);
  await filter('Active');
  await rowsAre(['Walk the dog']);
  await filter('All');
  await rowsAre(['Buy milk', 'Walk the dog']);
  await page.waitForTimeout(500); // the drop-down's and check box's transitions, for the picture
  await shot('todo-1280x800.png');
});

test('delete asks first: No keeps the row, Yes removes it', async () => {
  await row('Buy milk').click();
  await control('ButtonDelete').click();
  const box = page.locator('.el-message-box');
  await box.waitFor();
  assert.match(await box.innerText(), /Delete "Buy milk"\?/);
  await box.getByRole('button', { name: 'No' }).click();
  await page.waitForTimeout(300);
  await rowsAre(['Buy milk', 'Walk the dog']);
  await control('ButtonDelete').click();
  await page.locator('.el-message-box').getByRole('button', { name: 'Yes' }).click();
  await rowsAre(['Walk the dog']);
  await status('1 to do, 0 done');
  // Nothing is picked now: the item bar has nothing to edit or delete.
  assert.equal(await input('EditTitle').inputValue(), '');
  assert.ok(await control('ButtonDelete').isDisabled());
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
  const list = await control('ListTodo').boundingBox();
  assert.ok(list.width > 300 && list.x + list.width <= 375, `list ${JSON.stringify(list)}`);
  const bar = await control('StatusBar').boundingBox();
  assert.ok(bar.y + bar.height <= 667 && bar.y > 600, `status bar ${JSON.stringify(bar)}`);
  await shot('todo-375x667.png');
  assert.deepEqual(browser.consoleErrors, []);
});
