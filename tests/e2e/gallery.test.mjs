// The gallery in a real browser against the real server: every standard control shows, reacts
// to the user and reports its event back (the app writes each one into its status bar); the
// ten-thousand-row grid and the long list scroll; updates carry only changed rows.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { artifactsDir, commandOf, decodeReply, launchBrowser, startServer } from './harness.mjs';

let server;
let browser;
let page;

const control = (name) => page.locator(`[data-qx="${name}"]`);
const shot = (file) => page.screenshot({ path: path.join(artifactsDir(), file) });

// Waits until the status bar's last panel names this event.
async function reported(text) {
  try {
    await page.waitForFunction(
      (t) => document.querySelector('[data-qx="StatusBar1"] span:last-child')?.innerText === t,
      text,
      { timeout: 10000 },
    );
  } catch (err) {
    const shown = await control('StatusBar1').innerText();
    assert.fail(`the status bar shows ${JSON.stringify(shown)}, not ${JSON.stringify(text)}`);
  }
  // The log list holds it too, newest first.
  const first = await control('ListLog').locator('.qx-list-row').first().innerText();
  assert.equal(first, text);
}

async function tab(caption) {
  await control('PageControl1').locator('.qx-tab', { hasText: caption }).click();
  await reported(`PageControl1.OnChange ${caption}`);
}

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

test('the lists show, scroll, select, tick and pick', async () => {
  for (const name of ['PageControl1', 'ListBox1', 'CheckListBox1', 'ComboBox1', 'ComboBox2', 'ListLog', 'StatusBar1'])
    assert.ok(await control(name).isVisible(), `${name} is visible`);
  await shot('gallery-1280x800.png');

  const list = control('ListBox1');
  // A thousand items, only those in view in the document.
  assert.ok((await list.locator('.qx-list-row').count()) < 20);
  await list.locator('.qx-list-row', { hasText: /^Item 3$/ }).click();
  await reported('ListBox1.OnClick Item 3');
  await list.locator('.qx-list-row', { hasText: /^Item 3$/ }).dblclick();
  await reported('ListBox1.OnDblClick Item 3');
  await list.evaluate((e) => (e.scrollTop = 24 * 900));
  await list.locator('.qx-list-row', { hasText: /^Item 905$/ }).click();
  await reported('ListBox1.OnClick Item 905');
  assert.equal(await list.locator('.qx-sel').innerText(), 'Item 905');

  const checks = control('CheckListBox1');
  await checks.locator('.qx-list-row', { hasText: 'Eggs' }).locator('.el-checkbox').click();
  await reported('CheckListBox1.OnClickCheck Eggs ticked');
  await checks.locator('.qx-list-row', { hasText: 'Bread' }).locator('.el-checkbox').click();
  await reported('CheckListBox1.OnClickCheck Bread cleared');

  await control('ComboBox1').click();
  await page.locator('.el-select-dropdown__item:visible', { hasText: 'Blue' }).click();
  await reported('ComboBox1.OnSelect Blue');
  const typed = control('ComboBox2').locator('input');
  await typed.click();
  await typed.fill('Riga');
  await typed.press('Enter');
  await reported('ComboBox2.OnChange Riga');
});

test('the choices react and the progress bar follows them', async () => {
  await tab('Choices');
  for (const name of ['GroupBox1', 'RadioButton1', 'RadioGroup1', 'SpinEdit1', 'TrackBar1', 'ProgressBar1', 'DateTimePicker1', 'DateTimePicker2'])
    assert.ok(await control(name).isVisible(), `${name} is visible`);
  assert.equal(await control('GroupBox1').locator('.qx-group-cap').innerText(), 'Size');

  await control('RadioButton2').click();
  await reported('RadioButton2.OnClick');
  // The server unchecked the sibling.
  await page.waitForFunction(
    () => !document.querySelector('[data-qx="RadioButton1"]').classList.contains('is-checked'),
  );
  await control('RadioGroup1').locator('.el-radio', { hasText: 'Fast' }).click();
  await reported('RadioGroup1.OnClick Fast');

  await control('SpinEdit1').locator('.el-input-number__increase').click();
  await reported('SpinEdit1.OnChange 31');
  const bar = control('ProgressBar1').locator('.el-progress-bar__inner');
  await page.waitForFunction((e) => e.style.width === '31%', await bar.elementHandle());

  const runway = control('TrackBar1').locator('.el-slider__runway');
  const box = await runway.boundingBox();
  await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
  await page.waitForFunction(() =>
    /^TrackBar1\.OnChange (7[0-9])$/.test(
      document.querySelector('[data-qx="StatusBar1"] span:last-child').innerText,
    ),
  );

  const date = control('DateTimePicker1').locator('input');
  await date.click();
  await date.fill('2027-01-05');
  await date.press('Enter');
  await reported('DateTimePicker1.OnChange 2027-01-05');
  await shot('gallery-choices-1280x800.png');
});

test('the ten-thousand-row grid scrolls, selects and edits, and an edit resends one chunk', async () => {
  await tab('Grid');
  const grid = control('StringGrid1');
  assert.ok(await grid.isVisible());
  assert.ok((await grid.locator('.qx-grid-row').count()) < 40, 'only rows in view exist');
  const body = grid.locator('.qx-grid-body');
  await body.evaluate((e) => (e.scrollTop = e.scrollHeight));
  const last = grid.locator('.qx-grid-cell', { hasText: /^Customer 10000$/ });
  await last.waitFor();
  await last.click();
  await reported('StringGrid1.OnSelectCell 1,10000');

  const replies = [];
  page.on('response', async (r) => {
    if (commandOf(r)?.e === 'onsetedittext') replies.push(decodeReply(await r.text()));
  });
  await last.dblclick();
  const editor = grid.locator('input[data-qx-edit="StringGrid1"]');
  await editor.fill('Edited 中文');
  await editor.press('Enter');
  await reported('StringGrid1.OnSetEditText 1,10000 Edited 中文');
  await grid.locator('.qx-grid-cell', { hasText: 'Edited 中文' }).waitFor();
  // The reply carries the chunk of the edited row (512 rows), not the grid's 10,001.
  assert.equal(replies.length, 1);
  const o = replies[0].o;
  assert.ok(o.includes('this.StringGrid1__r19='), o.slice(0, 200));
  assert.ok(!o.includes('this.StringGrid1__r0='));
  assert.ok(o.length < 40000, `update of ${o.length} bytes`);
  await shot('gallery-grid-1280x800.png');
});

test('the list view and the tree select, open and refuse', async () => {
  await tab('Views');
  const view = control('ListView1');
  assert.equal(await view.locator('.qx-lv-head').innerText(), 'File\nSize');
  await view.locator('.qx-lv-row', { hasText: 'notes.md' }).click();
  await reported('ListView1.OnSelectItem notes.md');
  await view.locator('.qx-lv-row', { hasText: 'notes.md' }).dblclick();
  await reported('ListView1.OnDblClick notes.md');

  const tree = control('TreeView1');
  assert.ok(await tree.locator('.qx-tree-row', { hasText: 'Pear' }).isVisible());
  await tree.locator('.qx-tree-row', { hasText: 'Vegetables' }).locator('.qx-tree-arrow').click();
  await reported('TreeView1.OnExpanding Vegetables');
  await tree.locator('.qx-tree-row', { hasText: 'Carrot' }).waitFor();
  await tree.locator('.qx-tree-row', { hasText: 'Locked' }).locator('.qx-tree-arrow').click();
  await reported('TreeView1.OnExpanding Locked refused');
  assert.equal(await tree.locator('.qx-tree-row', { hasText: 'Secret' }).count(), 0);
  await tree.locator('.qx-tree-row', { hasText: 'Pear' }).click();
  await reported('TreeView1.OnChange Pear');
  await shot('gallery-views-1280x800.png');
});

test('the scroll box reaches its far button; the image shows and reacts', async () => {
  await tab('More');
  const box = control('ScrollBox1');
  await box.evaluate((e) => (e.scrollTop = e.scrollHeight));
  await control('ButtonFar').click();
  await reported('ButtonFar.OnClick');
  const image = control('Image1').locator('img');
  assert.ok((await image.evaluate((e) => e.naturalWidth)) > 0, 'the picture decoded');
  assert.match(await image.getAttribute('src'), /^data:image\/svg\+xml;base64,/);
  await control('Image1').click();
  await reported('Image1.OnClick');
  assert.deepEqual(browser.consoleErrors, []);
  assert.deepEqual(browser.offHost, []);
});

test('screenshots at desktop and phone sizes', async () => {
  await tab('Lists');
  await shot('gallery-lists-1280x800.png');
  await page.setViewportSize({ width: 375, height: 667 });
  await page.reload();
  await page.waitForFunction(() => document.getElementById('app')?.__vue__);
  await control('ListBox1').waitFor();
  await shot('gallery-375x667.png');
});
