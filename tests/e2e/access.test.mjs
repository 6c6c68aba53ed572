// The gallery as a keyboard user, a screen reader and a reader of English meet it: labels that
// are drawn, not only present; radios reached by Tab and worked by Space, with their state told;
// a focus that shows on check boxes; the app's language in the page and in the widgets' texts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer } from './harness.mjs';

let server;
let browser;
let page;

const control = (name) => page.locator(`[data-qx="${name}"]`);

async function reported(text) {
  await page.waitForFunction(
    (t) => document.querySelector('[data-qx="StatusBar1"] span:last-child')?.innerText === t,
    text,
    { timeout: 10000 },
  );
}

async function tab(caption) {
  const strip = control('PageControl1');
  if ((await strip.locator('.qx-tab.qx-on').innerText()) === caption) return;
  await strip.locator('.qx-tab', { hasText: caption }).click();
  await reported(`PageControl1.OnChange ${caption}`);
}

// The control the focused element belongs to, and the element's class.
const focused = () =>
  page.evaluate(() => {
    const e = document.activeElement;
    return { control: e?.closest('[data-qx]')?.getAttribute('data-qx') ?? null, cls: e?.className ?? '' };
  });

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = browser.page;
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.url('/gallery'));
  await page.waitForFunction(() => document.getElementById('app')?.__vue__);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the radio group labels are drawn where they can be seen, and radios tell their state', async () => {
  await tab('Choices');
  const radios = control('RadioGroup1').locator('.el-radio');
  const texts = ['Slow', 'Normal', 'Fast', 'Max'];
  assert.equal(await radios.count(), texts.length);
  for (const [i, text] of texts.entries()) {
    // Font size and the box the text takes, and that nothing lies over it: a label of size 0
    // is in the document with its text all the same.
    const shown = await radios.nth(i).locator('.el-radio__label').evaluate((e) => {
      const r = e.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return {
        text: e.innerText,
        size: parseFloat(getComputedStyle(e).fontSize),
        width: r.width,
        height: r.height,
        onTop: e.contains(hit),
      };
    });
    assert.equal(shown.text, text);
    assert.ok(shown.size >= 10, `${text}: font size ${shown.size}px`);
    assert.ok(shown.width >= 4 * text.length && shown.height >= 10, `${text}: ${shown.width}x${shown.height}`);
    assert.ok(shown.onTop, `${text} is not covered`);
    assert.equal(await radios.nth(i).getAttribute('role'), 'radio');
    assert.equal(await radios.nth(i).getAttribute('aria-checked'), String(text === 'Normal'));
  }
  assert.equal(await control('RadioButton1').getAttribute('aria-checked'), 'true');
  assert.equal(await control('RadioButton2').getAttribute('aria-checked'), 'false');
});

test('Tab reaches the standalone radios and Space checks one; arrows move in the group', async () => {
  await tab('Choices');
  await page.evaluate(() => document.activeElement?.blur());
  const stops = [];
  for (let i = 0; i < 40 && !stops.includes('RadioButton2'); i++) {
    await page.keyboard.press('Tab');
    stops.push((await focused()).control);
  }
  assert.ok(stops.includes('RadioButton1'), `tab stops: ${stops}`);
  assert.ok(stops.includes('RadioButton2'), `tab stops: ${stops}`);
  // The radio itself holds the focus, not its hidden input.
  assert.match((await focused()).cls, /\bel-radio\b/);
  await page.keyboard.press('Space');
  await reported('RadioButton2.OnClick');
  await page.waitForFunction(
    () => document.querySelector('[data-qx="RadioButton1"]').getAttribute('aria-checked') === 'false',
  );
  assert.equal(await control('RadioButton2').getAttribute('aria-checked'), 'true');

  // The group is one stop: its checked radio, whose arrows pick the next.
  await control('RadioGroup1').locator('.el-radio.is-checked').focus();
  await page.keyboard.press('ArrowDown');
  await reported('RadioGroup1.OnClick Fast');
  assert.equal((await focused()).control, 'RadioGroup1');
  await page.keyboard.press('ArrowUp');
  await reported('RadioGroup1.OnClick Normal');
});

test('a check box focused by keyboard shows a ring', async () => {
  // Outline of the drawn box (the input itself is invisible).
  const ring = (inner) =>
    inner.evaluate((e) => {
      const s = getComputedStyle(e);
      return { style: s.outlineStyle, width: parseFloat(s.outlineWidth) };
    });
  const demo = await browser.context.newPage();
  try {
    await demo.goto(server.url('/demo'));
    await demo.waitForFunction(() => document.getElementById('app')?.__vue__);
    const inner = demo.locator('[data-qx="CheckBox1"] .el-checkbox__inner');
    assert.equal((await ring(inner)).style, 'none');
    let at = null;
    for (let i = 0; i < 30 && at !== 'CheckBox1'; i++) {
      await demo.keyboard.press('Tab');
      at = await demo.evaluate(() => document.activeElement?.closest('[data-qx]')?.getAttribute('data-qx'));
    }
    assert.equal(at, 'CheckBox1');
    const shown = await ring(inner);
    assert.ok(shown.style === 'solid' && shown.width >= 2, JSON.stringify(shown));
  } finally {
    await demo.close();
  }
});

test('a list is one tab stop whose keys move, open and tick its focused row', async () => {
  await tab('Lists');
  const list = control('ListBox1');
  await list.focus();
  assert.equal(await list.getAttribute('role'), 'listbox');
  await page.keyboard.press('Home');
  await reported('ListBox1.OnClick Item 1');
  await page.keyboard.press('ArrowDown');
  await reported('ListBox1.OnClick Item 2');
  assert.equal(await list.getAttribute('aria-activedescendant'), 'ListBox1__o1');
  assert.equal(await page.locator('#ListBox1__o1').getAttribute('aria-selected'), 'true');
  await page.keyboard.press('End');
  await reported('ListBox1.OnClick Item 1000');
  // The row is scrolled into view.
  assert.ok(await list.locator('.qx-list-row.qx-sel', { hasText: /^Item 1000$/ }).isVisible());
  await page.keyboard.press('PageUp');
  await page.waitForFunction(() =>
    /^ListBox1\.OnClick Item 9[0-9]{2}$/.test(
      document.querySelector('[data-qx="StatusBar1"] span:last-child').innerText,
    ),
  );
  await page.keyboard.press('Enter');
  await page.waitForFunction(() =>
    /^ListBox1\.OnDblClick Item 9[0-9]{2}$/.test(
      document.querySelector('[data-qx="StatusBar1"] span:last-child').innerText,
    ),
  );

  // Rows' check boxes are no stops of their own: Tab goes from the list to the next control.
  const checks = control('CheckListBox1');
  await list.focus();
  await page.keyboard.press('Tab');
  assert.equal((await focused()).control, 'CheckListBox1');
  assert.match((await focused()).cls, /\bqx-list\b/);
  await page.keyboard.press('ArrowDown');
  assert.equal(await checks.getAttribute('aria-activedescendant'), 'CheckListBox1__o0');
  await page.keyboard.press('Space');
  await reported('CheckListBox1.OnClickCheck Milk ticked');
  assert.equal(await checks.locator('#CheckListBox1__o0').getAttribute('aria-checked'), 'true');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Space');
  await reported('CheckListBox1.OnClickCheck Bread cleared');
  assert.equal(await checks.locator('#CheckListBox1__o1').getAttribute('aria-checked'), 'false');
});

test('Tab and Shift+Tab go round the input dialog, never to the page behind it', async () => {
  const demo = await browser.context.newPage();
  try {
    await demo.goto(server.url('/demo'));
    await demo.waitForFunction(() => document.getElementById('app')?.__vue__);
    await demo.locator('[data-qx="ButtonAsk"]').focus();
    await demo.keyboard.press('Enter');
    await demo.waitForFunction(() => document.activeElement?.closest('.el-dialog'));
    const where = () =>
      demo.evaluate(() => {
        const e = document.activeElement;
        return e?.closest('.el-dialog') ? e.innerText || e.tagName : `outside: ${e?.outerHTML.slice(0, 80)}`;
      });
    const stops = [];
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await demo.keyboard.press(key);
      stops.push(await where());
    }
    assert.ok(stops.every((s) => !s.startsWith('outside')), `stops: ${stops}`);
    // Round the edit, Cancel, OK and the close box, so each comes again.
    assert.ok(['INPUT', 'Cancel', 'OK'].every((t) => stops.includes(t)), `stops: ${stops}`);
    await demo.keyboard.press('Escape');
    await demo.waitForFunction(() => document.activeElement?.closest('[data-qx="ButtonAsk"]'));
  } finally {
    await demo.close();
  }
});

test('the tab strip is one tab stop; arrows, Home and End switch the sheet', async () => {
  await tab('Lists');
  const tabs = control('PageControl1').locator('[role=tablist] [role=tab]');
  const stops = () => tabs.evaluateAll((ts) => ts.map((t) => t.tabIndex));
  assert.deepEqual(await stops(), [0, -1, -1, -1, -1]);
  await tabs.first().focus();
  await page.keyboard.press('ArrowRight');
  await reported('PageControl1.OnChange Choices');
  assert.equal(await tabs.nth(1).getAttribute('aria-selected'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.innerText), 'Choices');
  await page.keyboard.press('End');
  await reported('PageControl1.OnChange More');
  await page.keyboard.press('ArrowRight'); // past the last: the first
  await reported('PageControl1.OnChange Lists');
  await page.keyboard.press('ArrowLeft');
  await reported('PageControl1.OnChange More');
  await page.keyboard.press('Home');
  await reported('PageControl1.OnChange Lists');
  assert.deepEqual(await stops(), [0, -1, -1, -1, -1]);
});

test('an English app: page language, date and time pickers in English', async () => {
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  await tab('Choices');
  await control('DateTimePicker1').locator('input').click();
  const panel = page.locator('.el-date-picker:visible');
  await panel.waitFor();
  assert.match(await panel.locator('.el-date-picker__header').innerText(), /2026\s*December|December\s*2026/);
  assert.deepEqual(
    (await panel.locator('.el-date-table th').allInnerTexts()).map((t) => t.trim()),
    ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'],
  );
  await page.keyboard.press('Escape');
  await control('DateTimePicker2').locator('input').click();
  const time = page.locator('.el-time-panel:visible');
  await time.waitFor();
  assert.deepEqual(
    (await time.locator('.el-time-panel__footer button').allInnerTexts()).map((t) => t.trim()),
    ['Cancel', 'OK'],
  );
  await time.locator('.el-time-panel__footer button', { hasText: 'Cancel' }).click();
  assert.deepEqual(browser.consoleErrors, []);
  assert.deepEqual(browser.offHost, []);
});
