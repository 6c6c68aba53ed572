// Keys, focus and tooltips in a real browser, and handlers that change them on the open page:
// Enter and Escape press the Default and Cancel buttons (never while a message box is open), the
// Tab key follows TabOrder, SetFocus moves the focus, a Hint shows on hover. What the handler of
// "Move" changes takes effect through ordinary updates, with no new page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer } from './harness.mjs';

let server;
let browser;
let page;

const control = (name) => page.locator(`[data-qx="${name}"]`).first();
const input = (name) => page.locator(`input[data-qx="${name}"]`);
const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-qx') ?? '');

async function logShows(text) {
  await page.waitForFunction(
    (t) => document.querySelector('[data-qx="Label1"]')?.innerText === t,
    text,
    { timeout: 10000 },
  ).catch(async () => assert.fail(`the log shows ${JSON.stringify(await control('Label1').innerText())}, not ${JSON.stringify(text)}`));
}

// The tooltip on show after hovering a control: its text, or null when none shows.
async function tooltipOf(name) {
  await page.mouse.move(400, 280);
  await control(name).hover();
  try {
    const tip = page.locator('.el-tooltip__popper:visible');
    await tip.waitFor({ timeout: 1500 });
    return await tip.innerText();
  } catch {
    return null;
  } finally {
    await page.mouse.move(400, 280);
    await page.locator('.el-tooltip__popper:visible').waitFor({ state: 'hidden', timeout: 3000 }).catch(() => {});
  }
}

before(async () => {
  server = await startServer({ apps: ['fixtures/keys/keysfix.dll'] });
  browser = await launchBrowser();
  page = browser.page;
  await page.goto(server.url('/keysfix'));
  await page.waitForFunction(() => document.getElementById('app')?.__vue__);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('Enter presses Default, Escape the Cancel button that takes no room', async () => {
  const box = await control('ButtonCancel').boundingBox();
  assert.ok(box && box.width === 0 && box.height === 0, `a zero-sized button takes no room: ${JSON.stringify(box)}`);
  await input('Edit1').click();
  await page.keyboard.press('Enter');
  await logShows('ok');
  await page.keyboard.press('Escape');
  await logShows('ok cancel');
  // Enter on a button is the button's own click, not the Default one's.
  await control('ButtonOther').focus();
  await page.keyboard.press('Enter');
  await logShows('ok cancel other');
});

test('the Tab key follows TabOrder, and SetFocus moves the focus', async () => {
  await input('Edit2').click();
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Edit1');
  await control('ButtonFocus').click();
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-qx') === 'Edit2');
});

test('a Hint with ShowHint shows as a tooltip; without ShowHint nothing shows', async () => {
  assert.equal(await tooltipOf('ButtonOk'), 'Sends the form');
  assert.equal(await tooltipOf('Label1'), null);
});

test('a handler moves Default, hints and tab order on the open page', async () => {
  await page.evaluate(() => (window.keysVue = document.getElementById('app').__vue__));
  await control('ButtonMove').click();
  await page.waitForFunction(() => document.getElementById('app').__vue__.ButtonOther__key === 1);
  assert.ok(await page.evaluate(() => window.keysVue === document.getElementById('app').__vue__), 'no new page');
  assert.match(await control('ButtonOther').getAttribute('class'), /el-button--primary/);
  assert.doesNotMatch(await control('ButtonOk').getAttribute('class'), /el-button--primary/);

  await input('Edit2').click();
  await page.keyboard.press('Enter');
  await logShows('ok cancel other other');

  await input('Edit1').click();
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Edit2');

  assert.equal(await tooltipOf('ButtonOk'), 'Now plain');
  assert.equal(await tooltipOf('Label1'), 'Counts the presses');
});

test('while a message box is open, Enter and Escape leave Default and Cancel alone', async () => {
  await control('ButtonAsk').click();
  const box = page.locator('.el-message-box');
  await box.waitFor();
  await input('Edit1').evaluate((e) => e.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
  await page.keyboard.press('Escape'); // answers the box: No
  await logShows('ok cancel other other no');
  await box.waitFor({ state: 'hidden' });
  await page.keyboard.press('Escape');
  await logShows('ok cancel other other no cancel');
});

test('the page logged no errors', () => {
  assert.deepEqual(browser.consoleErrors, []);
});
