// The demo app in a real browser: the page the server generates, the browser libraries from
// dist/, and the round trip of events and updates.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { artifactsDir, launchBrowser, startServer } from './harness.mjs';

let server;
let browser;
let page;

const control = (name) => page.locator(`[data-qx="${name}"]`);
const label = () => control('Label1');
const memoText = () => control('Memo1').inputValue();

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = browser.page;
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('opening /demo replaces the bootstrap page with the demo form', async () => {
  await page.goto(server.url('/demo'));
  await page.waitForSelector('#app .qx-ctl.el-button');
  await page.waitForFunction(() => document.getElementById('app')?.__vue__);
  assert.equal(await page.title(), 'Tarvo demo');
  assert.equal(await label().innerText(), 'Hello from the server');
});

test('every component is Element markup with the theme applied', async () => {
  const parts = await page.evaluate(() => {
    const one = (sel) => document.querySelectorAll(sel).length;
    return {
      button: one('#app .qx-ctl.el-button[data-qx="Button1"]'),
      edit: one('#app .qx-ctl.el-input input'),
      memo: one('#app .qx-ctl.el-textarea textarea'),
      checkbox: one('#app .qx-ctl.el-checkbox.is-checked'),
      panel: one('#app .qx-panel'),
      labelInPanel: one('#app .qx-panel .qx-label'),
      upload: one('#app .qx-upload input[type=file]#Upload1__inp'),
      menu: one('#app .el-menu.el-menu--horizontal'),
      submenu: one('#app .el-menu--horizontal > .el-submenu'),
      menuItem: one('#app .el-menu--horizontal > .el-menu-item'),
    };
  });
  for (const [part, count] of Object.entries(parts)) assert.equal(count, 1, `${part}: ${count}`);

  assert.equal(await control('Button1').innerText(), 'Say hi');
  assert.equal(await control('Edit1').inputValue(), 'world');
  assert.equal(await memoText(), 'Notes: the File menu clears them.');
  assert.equal(await page.locator('.el-submenu__title').innerText(), 'File');

  const look = await page.evaluate(() => {
    const css = (sel) => getComputedStyle(document.querySelector(sel));
    const app = document.querySelector('#app').getBoundingClientRect();
    const button = document.querySelector('[data-qx="Button1"]');
    const b = button.getBoundingClientRect();
    const bs = getComputedStyle(button);
    const input = css('.qx-ctl.el-input input');
    return {
      bodyFont: getComputedStyle(document.body).fontFamily,
      labelFont: css('[data-qx="Label1"]').fontFamily,
      button: {
        border: `${bs.borderTopWidth} ${bs.borderTopStyle} ${bs.borderTopColor}`,
        radius: bs.borderTopLeftRadius,
        background: bs.backgroundColor,
        color: bs.color,
        fontSize: bs.fontSize,
        box: [b.left - app.left, b.top - app.top, b.width, b.height],
      },
      inputBorder: `${input.borderTopWidth} ${input.borderTopStyle} ${input.borderTopColor}`,
      inputHeight: input.height,
      menuBorder: css('.el-menu--horizontal').borderBottomColor,
    };
  });
  assert.match(look.bodyFont, /Helvetica/);
  assert.doesNotMatch(look.bodyFont, /^(serif|"?Times)/);
  assert.match(look.labelFont, /^"?Tahoma"?, .*sans-serif$/); // the face, then the fallbacks
  assert.deepEqual(look.button, {
    border: '1px solid rgb(220, 223, 230)',
    radius: '4px',
    background: 'rgb(255, 255, 255)',
    color: 'rgb(96, 98, 102)',
    fontSize: '12px', // 9pt
    box: [16, 48 + 33, 120, 32], // client area below the 33px menu bar
  });
  assert.equal(look.inputBorder, '1px solid rgb(220, 223, 230)');
  assert.equal(look.inputHeight, '28px');
  assert.equal(look.menuBorder, 'rgb(230, 230, 230)');

  await page.screenshot({ path: path.join(artifactsDir(), 'demo.png') });
});

test('events reach the app and updates come back', async () => {
  await control('Edit1').fill('Ada 你好 "</script>"');
  await page.waitForFunction(
    () => document.querySelector('[data-qx="LabelEcho"]').innerText.startsWith('You typed: Ada'),
  );
  assert.equal(await control('LabelEcho').innerText(), 'You typed: Ada 你好 "</script>"');

  await control('Button1').click();
  await page.waitForFunction(() => document.querySelector('[data-qx="Label1"]').innerText !== 'Hello from the server');
  assert.equal(await label().innerText(), 'Hi, Ada 你好 "</script>"!');

  await page.locator('.el-submenu__title').click();
  await page.locator('.el-menu--popup .el-menu-item', { hasText: 'Greet' }).click();
  await page.waitForFunction(() => document.querySelector('[data-qx="Label1"]').innerText.includes('menu'));
  assert.equal(await label().innerText(), 'Greetings from the menu');

  await control('CheckBox1').click();
  await page.waitForSelector('[data-qx="Button1"].is-disabled');
  assert.equal(await control('Button1').isDisabled(), true);

  // The page runs the timer and the server counts its ticks.
  await page.waitForFunction(() => /Ticks: [1-9]/.test(document.querySelector('.qx-panel .qx-label').innerText));

  await page.screenshot({ path: path.join(artifactsDir(), 'demo-after-events.png') });
});

test('no console errors, and no request left 127.0.0.1', () => {
  assert.deepEqual(browser.consoleErrors, []);
  assert.deepEqual(browser.offHost, []);
});
