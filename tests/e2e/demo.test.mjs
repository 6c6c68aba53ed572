// The demo app in a real browser: the page the server generates, the browser libraries from
// dist/, and the round trip of events and updates.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { artifactsDir, launchBrowser, startServer } from './harness.mjs';

let server;
let browser;
let page;

const label = () => page.locator('#app > .qx-label').first();
const memoText = () => page.locator('.qx-ctl.el-textarea textarea').inputValue();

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
  assert.equal(await page.title(), 'Tarvo demo');
  assert.equal(await label().innerText(), 'Hello from the server');
});

test('every component is Element markup with the theme applied', async () => {
  const parts = await page.evaluate(() => {
    const one = (sel) => document.querySelectorAll(sel).length;
    return {
      button: one('#app .qx-ctl.el-button'),
      edit: one('#app .qx-ctl.el-input input'),
      memo: one('#app .qx-ctl.el-textarea textarea'),
      checkbox: one('#app .qx-ctl.el-checkbox.is-checked'),
      panel: one('#app .qx-panel'),
      labelInPanel: one('#app .qx-panel .qx-label'),
      menu: one('#app .el-menu.el-menu--horizontal'),
      submenu: one('#app .el-menu--horizontal > .el-submenu'),
      menuItem: one('#app .el-menu--horizontal > .el-menu-item'),
    };
  });
  for (const [part, count] of Object.entries(parts)) assert.equal(count, 1, `${part}: ${count}`);

  assert.equal(await page.locator('.qx-ctl.el-button').innerText(), 'Say hi');
  assert.equal(await page.locator('.qx-ctl.el-input input').inputValue(), 'world');
  assert.equal(await memoText(), 'Type in the edit above.');
  assert.equal(await page.locator('.el-submenu__title').innerText(), 'File');

  const look = await page.evaluate(() => {
    const css = (sel) => getComputedStyle(document.querySelector(sel));
    const app = document.querySelector('#app').getBoundingClientRect();
    const button = document.querySelector('.qx-ctl.el-button');
    const b = button.getBoundingClientRect();
    const bs = getComputedStyle(button);
    const input = css('.qx-ctl.el-input input');
    return {
      bodyFont: getComputedStyle(document.body).fontFamily,
      labelFont: css('#app > .qx-label').fontFamily,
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
  assert.match(look.labelFont, /sans-serif$/);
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
  await page.locator('.qx-ctl.el-input input').fill('Ada 你好 "</script>"');
  await page.waitForFunction(
    () => document.querySelector('.qx-ctl.el-textarea textarea').value.startsWith('You typed:'),
  );
  assert.equal(await memoText(), 'You typed:\nAda 你好 "</script>"');

  await page.locator('.qx-ctl.el-button').click();
  await page.waitForFunction(() => document.querySelector('#app > .qx-label').innerText !== 'Hello from the server');
  assert.equal(await label().innerText(), 'Hi, Ada 你好 "</script>"!');

  await page.locator('.el-submenu__title').click();
  await page.locator('.el-menu--popup .el-menu-item', { hasText: 'Greet' }).click();
  await page.waitForFunction(() => document.querySelector('#app > .qx-label').innerText.includes('menu'));
  assert.equal(await label().innerText(), 'Greetings from the menu');

  await page.locator('.qx-ctl.el-checkbox').click();
  await page.waitForSelector('.qx-ctl.el-button.is-disabled');
  assert.equal(await page.locator('.qx-ctl.el-button').isDisabled(), true);

  // The page runs the timer and the server counts its ticks.
  await page.waitForFunction(() => /Ticks: [1-9]/.test(document.querySelector('.qx-panel .qx-label').innerText));

  await page.screenshot({ path: path.join(artifactsDir(), 'demo-after-events.png') });
});

test('no console errors, and no request left 127.0.0.1', () => {
  assert.deepEqual(browser.consoleErrors, []);
  assert.deepEqual(browser.offHost, []);
});
