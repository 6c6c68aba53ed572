// The page as people meet it: the input-query dialog answers Enter and Escape without ever
// leaving the page and hands the focus back; the menu works from the keyboard and edits have
// names; refused uploads say why; a phone sees the whole form; a first load is small and a
// second one asks again for nothing versioned.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandOf, launchBrowser, recordCommands, startServer } from './harness.mjs';

let server;
let browser;
let page;
let sent;

before(async () => {
  server = await startServer({ config: { max_upload_size: 1 } }); // MiB
  browser = await launchBrowser();
  page = browser.page;
  sent = recordCommands(page);
  await page.goto(server.url('/demo'));
  await page.waitForFunction(() => document.getElementById('app')?.__vue__);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const control = (name) => page.locator(`[data-qx="${name}"]`);
const dialog = () => page.locator('.el-dialog', { hasText: 'Question' });
const focusedInDialog = () =>
  page.evaluate(() => !!document.activeElement?.closest('.el-dialog') &&
    document.activeElement.tagName === 'INPUT');

async function ask() {
  await control('ButtonAsk').focus();
  await page.keyboard.press('Enter');
  await dialog().waitFor({ state: 'visible' });
  await page.waitForFunction(() => document.activeElement?.closest('.el-dialog'));
  assert.ok(await focusedInDialog(), 'the dialog\'s edit has the focus');
}

test('Enter in the input-query dialog answers as OK does and the page stays', async () => {
  const session = await page.evaluate(() => document.getElementById('app').__vue__.clientid);
  let navigated = false;
  page.on('framenavigated', (f) => {
    if (f === page.mainFrame()) navigated = true;
  });
  await ask();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Ada');
  const answered = page.waitForResponse((r) => commandOf(r)?.m === 'interaction');
  await page.keyboard.press('Enter');
  await answered;
  await page.waitForFunction(
    () => document.querySelector('[data-qx="LabelAnswer"]')?.innerText === 'Hello, Ada!',
  );
  await dialog().waitFor({ state: 'hidden' });
  assert.equal(navigated, false, 'no native form submission');
  assert.equal(
    await page.evaluate(() => document.getElementById('app').__vue__.clientid),
    session,
    'the same session',
  );
  assert.equal(sent.filter((s) => s.command.m === 'interaction').length, 1);
  assert.equal(sent.filter((s) => s.command.m === 'init').length, 1);
  // The focus is back where it was before the dialog.
  await page.waitForFunction(() => document.activeElement?.dataset?.qx === 'ButtonAsk' ||
    document.activeElement?.closest('[data-qx="ButtonAsk"]'));
});

test('Escape cancels the dialog: nothing is sent and the focus comes back', async () => {
  const before = sent.length;
  await ask();
  await page.keyboard.type('never sent');
  await page.keyboard.press('Escape');
  await dialog().waitFor({ state: 'hidden' });
  await page.waitForFunction(() => document.activeElement?.closest('[data-qx="ButtonAsk"]'));
  assert.equal(
    sent.slice(before).filter((s) => s.command.m === 'interaction').length,
    0,
    'no answer for a cancelled dialog',
  );
});

// An Element message with this text shows; it is closed again so the next one is seen alone.
async function says(text) {
  const message = page.locator('.el-message', { hasText: text });
  await message.waitFor({ state: 'visible' });
  await message.locator('.el-message__closeBtn').click();
  await message.waitFor({ state: 'detached' });
}

test('refused uploads say why, and nothing is sent when there is nothing to send', async () => {
  const posts = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/upload') posts.push(r);
  });
  const upload = () => control('Upload1').getByRole('button', { name: 'Upload' }).click();
  const endEvents = () => sent.filter((s) => s.command.e === 'onenddock').length;

  await upload();
  await says('Choose a file first.');
  assert.equal(posts.length, 0, 'no file: nothing posted');

  // One byte over the limit of 1 MiB.
  const big = { name: 'big.bin', mimeType: 'application/octet-stream',
    buffer: Buffer.alloc(1048577, 7) };
  await page.setInputFiles('#Upload1__inp', big);
  await upload();
  await says('The server refused the file; it may be larger than the server accepts.');
  assert.equal(posts.length, 1);
  assert.equal(endEvents(), 0, 'a refused upload is not reported to the app as done');

  // An empty file reaches the server, which stores nothing and says why.
  await page.setInputFiles('#Upload1__inp', { name: 'empty.txt', mimeType: 'text/plain',
    buffer: Buffer.alloc(0) });
  await upload();
  await says('The upload failed: Empty file');
  assert.equal(endEvents(), 0);

  // A choice made on the page before a new one was sent is gone with it.
  await page.setInputFiles('#Upload1__inp', { name: 'a.txt', mimeType: 'text/plain',
    buffer: Buffer.from('a') });
  await control('ButtonReload').click();
  await page.waitForFunction(() => document.getElementById('Upload1__inp')?.files?.length === 0 &&
    document.getElementById('app')?.__vue__);
  const before = posts.length;
  await control('Upload1').getByRole('button', { name: 'Upload' }).click();
  await says('Choose a file first.');
  assert.equal(posts.length, before, 'a stale choice posts nothing');
});

test('the main menu opens and chooses from the keyboard; edits and memos have names', async () => {
  const file = page.locator('.qx-menubar > .el-submenu', { hasText: 'File' });
  await file.focus();
  await page.keyboard.press('Enter');
  const greet = page.locator('.el-menu--popup .el-menu-item', { hasText: 'Greet' });
  await greet.waitFor({ state: 'visible' });
  await page.waitForFunction(() => document.activeElement?.innerText?.trim() === 'Greet');
  await page.keyboard.press('Enter');
  await page.waitForFunction(
    () => document.querySelector('[data-qx="Label1"]')?.innerText === 'Greetings from the menu',
  );

  assert.equal(await page.locator('input[data-qx="Edit1"]').getAttribute('aria-label'), 'Edit1');
  assert.equal(await page.locator('textarea[data-qx="Memo1"]').getAttribute('aria-label'), 'Memo1');
});

test('on a phone the whole form fits the screen width and can still be zoomed', async () => {
  const phone = await launchBrowser({
    viewport: { width: 375, height: 667 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
  });
  try {
    const p = phone.page;
    const screens = recordCommands(p);
    await p.goto(server.url('/demo'));
    await p.waitForFunction(() => document.getElementById('app')?.__vue__);
    const viewport = await p.locator('meta[name="viewport"]').getAttribute('content');
    assert.doesNotMatch(viewport, /user-scalable=no|maximum-scale/, 'pinch-zoom stays');
    // Every control lies inside what the screen shows at the initial zoom.
    const outside = await p.evaluate(() => {
      const width = window.visualViewport.width;
      return [...document.querySelectorAll('[data-qx]')]
        .filter((e) => e.getBoundingClientRect().width > 0)
        .filter((e) => e.getBoundingClientRect().right > width + 1)
        .map((e) => e.dataset.qx);
    });
    assert.deepEqual(outside, []);
    // The app hears of the phone's own screen, not of the scaled page.
    const init = screens.find((s) => s.command.m === 'init').command;
    assert.equal(init.innerwidth, 375);
    await p.waitForFunction(() => /^Screen 375x667, window 375x/.test(
      document.querySelector('[data-qx="LabelScreen"]')?.innerText));
    // A message box is centred and fits.
    await p.locator('.el-menu--horizontal > .el-menu-item', { hasText: 'About' }).click();
    const box = p.locator('.el-message-box');
    await box.waitFor({ state: 'visible' });
    const { left, right, width } = await box.evaluate((b) => {
      const r = b.getBoundingClientRect();
      return { left: r.left, right: r.right, width: window.visualViewport.width };
    });
    assert.ok(left >= 0 && right <= width + 1, `box ${left}..${right} inside ${width}`);
    assert.ok(Math.abs(left - (width - right)) <= 2, 'centred');
    await box.getByRole('button').first().click();
    await box.waitFor({ state: 'hidden' });

    // Turned sideways, the form is fitted to the new width, and the app hears of it.
    await p.setViewportSize({ width: 667, height: 375 });
    await p.waitForFunction(() => /^Screen 667x375, window 667x/.test(
      document.querySelector('[data-qx="LabelScreen"]')?.innerText));
    const wide = await p.evaluate(() => ({
      meta: document.querySelector('meta[name="viewport"]').getAttribute('content'),
      right: Math.max(...[...document.querySelectorAll('[data-qx]')]
        .map((e) => e.getBoundingClientRect().right)),
      width: window.visualViewport.width,
    }));
    assert.ok(wide.right <= wide.width + 1, `controls end at ${wide.right} in ${JSON.stringify(wide)}`);
    // And back upright: scaled to fit again, the app told of the screen's own measures.
    await p.setViewportSize({ width: 375, height: 667 });
    await p.waitForFunction(() => /^Screen 375x667, window 375x667/.test(
      document.querySelector('[data-qx="LabelScreen"]')?.innerText));
    assert.match(await p.locator('meta[name="viewport"]').getAttribute('content'), /initial-scale=0\.5/);
  } finally {
    await phone.close();
  }
});

// Bytes a load takes on the wire, as Chromium counts them.
async function loadBytes(p, url, go) {
  const cdp = await p.context().newCDPSession(p);
  await cdp.send('Network.enable');
  let bytes = 0;
  const statuses = [];
  const fromMemory = new Set();
  cdp.on('Network.loadingFinished', (e) => (bytes += e.encodedDataLength));
  cdp.on('Network.requestServedFromCache', (e) => fromMemory.add(e.requestId));
  cdp.on('Network.responseReceived', (e) => statuses.push([e.response.url, e.response.status,
    () => e.response.fromDiskCache || fromMemory.has(e.requestId)]));
  await go();
  await p.waitForFunction(() => document.getElementById('app')?.__vue__);
  await p.evaluate(() => document.fonts.ready);
  await p.waitForTimeout(500); // what is still on its way (the page's timer never rests)
  await cdp.detach();
  return { bytes, statuses };
}

test('a cold first load is small, and a warm one asks again for no versioned file', async () => {
  const fresh = await launchBrowser({ guard: false }); // with its cache; it goes nowhere else
  const plain = await launchBrowser({ extraHTTPHeaders: { 'Accept-Encoding': 'identity' } });
  try {
    const p = fresh.page;
    const cold = await loadBytes(p, server.url('/demo'), () => p.goto(server.url('/demo')));
    // What the page names itself (the libraries and, the demo being English, Element's English
    // texts); the fonts come by the style sheet's own URLs.
    const named = cold.statuses.filter(([u]) => /^\/dist\/.*\.(js|css)$/.test(new URL(u).pathname));
    assert.equal(named.length, 5);
    for (const [u] of named) assert.match(u, /\?v=[0-9a-f]+$/, 'versioned');
    const unpacked = await loadBytes(plain.page, server.url('/demo'),
      () => plain.page.goto(server.url('/demo')));
    assert.ok(cold.bytes < 400 * 1024, `cold load ${cold.bytes} bytes`);
    assert.ok(cold.bytes * 3 < unpacked.bytes, `${cold.bytes} compressed, ${unpacked.bytes} not`);

    // Reloaded and visited again: the versioned files come from the cache, unasked.
    for (const again of [() => p.reload(), () => p.goto(server.url('/demo'))]) {
      const warm = await loadBytes(p, server.url('/demo'), again);
      const asked = warm.statuses.filter(([u, , cached]) => new URL(u).searchParams.has('v') &&
        !cached()).map(([u, status]) => [u, status]);
      assert.deepEqual(asked, [], 'no dist file went to the server');
    }
    assert.equal(cold.statuses.some(([u]) => u.endsWith('/favicon.ico')), false);
  } finally {
    await fresh.close();
    await plain.close();
  }
});
