// Every way the demo's page and its live form talk, in a real browser against the real server:
// events and updates, typing, the page's timer, the input dialog, app script, message box,
// screen and scroll reports, the heartbeat, uploads, a full new page and another form's page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  artifactsDir,
  commandOf,
  decodeReply,
  launchBrowser,
  recordCommands,
  startServer,
  until,
} from './harness.mjs';

const TIMER_MS = 500; // the demo's timers
const HEARTBEAT_MS = 200000;
const TYPED = 'Ada 你好, quick "typing" </script>!';

let server;
let browser;
let page;
let sent; // every command the page sent
let handle; // the demo form's session id

const control = (name) => page.locator(`[data-qx="${name}"]`);
const textOf = (name) => control(name).innerText();
const shot = (file) => page.screenshot({ path: path.join(artifactsDir(), file) });

// Waits until the control shows exactly this text.
async function shows(name, text) {
  const now = (n) => document.querySelector(`[data-qx="${n}"]`)?.innerText;
  try {
    await page.waitForFunction(
      ([n, t]) => document.querySelector(`[data-qx="${n}"]`)?.innerText === t,
      [name, text],
    );
  } catch (err) {
    const shown = await page.evaluate(now, name);
    assert.fail(
      `${name} shows ${JSON.stringify(shown)}, not ${JSON.stringify(text)}: ${err.message}`,
    );
  }
}

// The mounted page's Vue instance is on the element that replaced #app.
const mounted = () => page.waitForFunction(() => document.getElementById('app')?.__vue__);
const sessionId = () => page.evaluate(() => document.getElementById('app').__vue__.clientid);

// Delays of the intervals running now, as the init script below records them.
const liveIntervals = () =>
  page.evaluate(() => [...window.qxTest.live.values()].map((v) => v.delay).sort((a, b) => a - b));

// Ticks the page sent for one timer of one form after a moment.
const ticks = (id, name, since) =>
  sent.filter(
    (s) =>
      s.at > since &&
      s.command.m === 'event' &&
      s.command.i === id &&
      s.command.c === name &&
      s.command.e === undefined,
  );

// One timer, once per interval: N ticks span about N-1 intervals. Two intervals left running
// for the same timer would send them in about half that time; the tolerance only absorbs the
// browser's timing.
async function assertTicksOncePerInterval(id, name, since) {
  const n = 7;
  await until(() => ticks(id, name, since).length >= n, { what: `${n} ticks of ${name}` });
  const times = ticks(id, name, since).map((s) => s.at);
  const span = times[n - 1] - times[0];
  assert.ok(span >= (n - 1) * TIMER_MS * 0.7, `${n} ticks of ${name} within ${span} ms`);
}

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = browser.page;
  // Records the intervals the pages start and stop, so a test can see which ones still run and
  // fire the heartbeat itself rather than wait for it.
  await page.addInitScript(() => {
    const set = window.setInterval;
    const clear = window.clearInterval;
    window.qxTest = { live: new Map(), pending: 0 };
    // Commands in flight; a reply is applied before its request counts as done.
    const send = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function (...args) {
      window.qxTest.pending++;
      this.addEventListener('loadend', () => window.qxTest.pending--);
      return send.apply(this, args);
    };
    window.setInterval = function (fn, delay, ...rest) {
      const id = set.call(window, fn, delay, ...rest);
      window.qxTest.live.set(id, { fn, delay });
      return id;
    };
    window.clearInterval = function (id) {
      window.qxTest.live.delete(id);
      return clear.call(window, id);
    };
  });
  sent = recordCommands(page);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('the demo opens with its timer and heartbeat running and its screen reported', async () => {
  await page.goto(server.url('/demo'));
  await mounted();
  handle = await sessionId();
  assert.ok(Number.isInteger(handle) && handle > 0);
  assert.equal(await page.title(), 'Tarvo demo');
  assert.deepEqual(await liveIntervals(), [TIMER_MS, HEARTBEAT_MS]);
  const screen = await page.evaluate(() => `${screen.width}x${screen.height}`);
  await shows('LabelScreen', `Screen ${screen}, window 800x600`);
  await shot('interact-start.png');
});

test('a click changes the label', async () => {
  await control('Button1').click();
  await shows('Label1', 'Hi, world!');
});

test('typing is mirrored into a label and never overwrites the edit', async () => {
  const edit = page.locator('input[data-qx="Edit1"]');
  const replies = [];
  const onResponse = async (response) => {
    const c = commandOf(response);
    if (c?.c === 'Edit1') replies.push(decodeReply(await response.text()));
  };
  page.on('response', onResponse);
  const quick = TYPED.slice(0, -1);
  await edit.fill('');
  await shows('LabelEcho', 'You typed: ');
  await edit.pressSequentially(quick); // one input event, and one command, per character
  await until(() => replies.length >= [...quick].length + 1, { what: 'replies to the typing' });
  await page.waitForFunction(() => window.qxTest.pending === 0);
  assert.equal(
    await edit.inputValue(),
    quick,
    'every reply applied, the edit holds what was typed',
  );
  for (const r of replies) {
    assert.equal(r.m, 'update');
    assert.doesNotMatch(r.o, /Edit1__txt/, 'the edit gets no statement while it is typed in');
    assert.match(r.o, /LabelEcho__cap/);
  }
  // Replies to quick typing may be applied in any order, so the mirror is read after one more
  // keystroke on a quiet page.
  await edit.pressSequentially(TYPED.slice(-1));
  await shows('LabelEcho', `You typed: ${TYPED}`);
  assert.equal(await edit.inputValue(), TYPED);
  page.off('response', onResponse);
});

test('the page runs the timer and each tick updates the page', async () => {
  const before = Number((await textOf('LabelTicks')).replace('Ticks: ', ''));
  await page.waitForFunction(
    (n) =>
      Number(document.querySelector('[data-qx="LabelTicks"]').innerText.replace('Ticks: ', '')) >=
      n + 2,
    before,
  );
});

test('the input dialog opens from the app and its answer comes back as an interaction', async () => {
  await control('ButtonAsk').click();
  const dialog = page.locator('.el-dialog', { hasText: 'Question' });
  await dialog.waitFor({ state: 'visible' });
  assert.equal(await dialog.locator('.el-form-item__label').innerText(), 'Your name');
  const input = dialog.locator('input');
  assert.equal(await input.inputValue(), TYPED, 'the edit as default');
  await shot('interact-dialog.png');

  const answer = 'Grace 你好 "x" </script> 100%';
  await input.fill(answer);
  await dialog.getByRole('button', { name: 'OK' }).click();
  await shows('LabelAnswer', `Hello, ${answer}!`);
  await dialog.waitFor({ state: 'hidden' });
  const interaction = sent.filter((s) => s.command.m === 'interaction').at(-1).command;
  assert.deepEqual(interaction, {
    m: 'interaction',
    i: handle,
    s: 'inputquery',
    t: 'askname',
    v: answer,
  });
});

test('script from the app runs in the page', async () => {
  await control('ButtonScript').click();
  await page.waitForFunction(() => document.title === 'Retitled by the app');
});

test('a message box from the app shows and closes', async () => {
  await page.locator('.el-menu--horizontal > .el-menu-item', { hasText: 'About' }).click();
  const box = page.locator('.el-message-box');
  await box.waitFor({ state: 'visible' });
  assert.equal(await box.locator('.el-message-box__title').innerText(), 'Tarvo demo');
  assert.equal(await box.locator('.el-message-box__message').innerText(), 'Tarvo Server demo app');
  await box.getByRole('button', { name: 'OK' }).click();
  await box.waitFor({ state: 'hidden' });
});

test('resizing and scrolling reach the app', async () => {
  await page.setViewportSize({ width: 700, height: 360 });
  const screen = await page.evaluate(() => `${screen.width}x${screen.height}`);
  await shows('LabelScreen', `Screen ${screen}, window 700x360`);
  // The form is taller than the window now, so the page scrolls.
  await page.evaluate(() => window.scrollTo(0, 60));
  await shows('LabelScroll', 'Scrolled to 60px');
  await shot('interact-scrolled.png');
  await page.evaluate(() => window.scrollTo(0, 0));
  await shows('LabelScroll', 'Scrolled to 0px');
  await page.setViewportSize({ width: 800, height: 600 });
  await shows(
    'LabelScreen',
    `Screen ${await page.evaluate(() => `${screen.width}x${screen.height}`)}, window 800x600`,
  );
});

test('the heartbeat goes out every 200 s and the server takes it', async () => {
  const beats = await page.evaluate(
    (ms) => [...window.qxTest.live.values()].filter((v) => v.delay === ms).length,
    HEARTBEAT_MS,
  );
  assert.equal(beats, 1);
  const response = page.waitForResponse((r) => commandOf(r)?.m === 'heart');
  // Runs the interval's own callback instead of waiting 200 s for it.
  await page.evaluate((ms) => {
    for (const v of window.qxTest.live.values()) if (v.delay === ms) v.fn();
  }, HEARTBEAT_MS);
  const r = await response;
  assert.deepEqual(commandOf(r), { m: 'heart', i: handle });
  assert.notEqual(r.request().headers().shuntflag, undefined);
  assert.equal(r.status(), 200);
  assert.deepEqual(decodeReply(await r.text()), { m: 'ok' });
  // No notice about a lost network.
  assert.equal(await page.locator('.el-notification').count(), 0);
});

test('an upload lands in the upload folder and the app shows the stored name', async () => {
  const name = 'notes 你好.bin';
  const bytes = Buffer.concat([
    Buffer.from([0, 255, 13, 10, 0x80]),
    Buffer.from('\r\n--boundary?\r\n你好'),
  ]);
  const file = { name, mimeType: 'application/octet-stream', buffer: bytes };
  const chooser = control('Upload1').locator('.qx-upload-choose');
  // First as a user would, through the file dialog the button opens; then straight into the
  // hidden input, with the same name again.
  const choices = [
    async () => {
      const dialog = page.waitForEvent('filechooser');
      await chooser.click();
      await (await dialog).setFiles(file);
    },
    () => page.setInputFiles('#Upload1__inp', file),
  ];
  const stored = [name, 'notes 你好___1.bin'];
  for (let k = 0; k < 2; ++k) {
    const chosen = page.waitForResponse((r) => commandOf(r)?.e === 'getfilename');
    await choices[k]();
    assert.equal(commandOf(await chosen).v, escape(name));
    assert.equal(await chooser.innerText(), name, 'the button shows the chosen file');

    const posted = page.waitForResponse((r) => new URL(r.url()).pathname === '/upload');
    await control('Upload1').getByRole('button', { name: 'Upload' }).click();
    assert.equal((await posted).status(), 200);
    await shows('LabelUpload', `Stored as ${stored[k]}`);
    const target = path.join(server.home, 'upload', stored[k]);
    assert.deepEqual(fs.readFileSync(target), bytes, `${target} holds the bytes sent`);
  }
  await shot('interact-upload.png');
});

test('a new page of the same form replaces the old one and leaves one interval per timer', async () => {
  await page.evaluate(() => (document.body.dataset.old = 'yes'));
  const html = page.waitForResponse((r) => commandOf(r)?.c === 'ButtonReload');
  await control('ButtonReload').click();
  assert.equal(decodeReply(await (await html).text()).m, 'html');
  await page.waitForFunction(
    () => document.body && !document.body.dataset.old && document.getElementById('app')?.__vue__,
  );
  const since = Date.now();
  assert.equal(await sessionId(), handle, 'the same session');
  assert.equal(await page.title(), 'Tarvo demo');
  assert.equal(await textOf('Label1'), 'Hi, world!', 'the new page shows the form as it is');
  assert.equal(await textOf('LabelAnswer'), 'Hello, Grace 你好 "x" </script> 100%!');
  assert.deepEqual(await liveIntervals(), [TIMER_MS, HEARTBEAT_MS]);
  await assertTicksOncePerInterval(handle, 'Timer1', since);
  await page.waitForFunction(() =>
    /^Ticks: \d+$/.test(document.querySelector('[data-qx="LabelTicks"]').innerText),
  );
  await shot('interact-reload.png');
});

test('another form is sent in place of the page, works, and hands back', async () => {
  const shown = page.waitForResponse((r) => commandOf(r)?.c === 'ButtonSecond');
  await control('ButtonSecond').click();
  assert.equal(decodeReply(await (await shown).text()).m, 'showform');
  await page.waitForFunction(
    () => document.title === 'Second form' && document.getElementById('app')?.__vue__,
  );
  const since = Date.now();
  const second = await sessionId();
  assert.notEqual(second, handle);
  assert.deepEqual(
    await liveIntervals(),
    [TIMER_MS, HEARTBEAT_MS],
    'the demo page left nothing running',
  );

  await control('ButtonPress').click();
  await shows('LabelPresses', 'Presses: 1');
  await control('ButtonPress').click();
  await shows('LabelPresses', 'Presses: 2');
  await assertTicksOncePerInterval(second, 'TimerClock', since);
  await page.waitForFunction(() =>
    /^Ticks here: \d+$/.test(document.querySelector('[data-qx="LabelClock"]').innerText),
  );
  assert.equal(ticks(handle, 'Timer1', since).length, 0, 'the demo page stopped its timer');
  await shot('interact-second.png');

  const back = page.waitForResponse((r) => commandOf(r)?.c === 'ButtonBack');
  await control('ButtonBack').click();
  assert.equal(decodeReply(await (await back).text()).m, 'showform');
  await page.waitForFunction(
    () => document.title === 'Tarvo demo' && document.getElementById('app')?.__vue__,
  );
  const again = Date.now();
  assert.equal(await sessionId(), handle);
  assert.deepEqual(await liveIntervals(), [TIMER_MS, HEARTBEAT_MS]);
  await assertTicksOncePerInterval(handle, 'Timer1', again);
  assert.equal(ticks(second, 'TimerClock', again).length, 0, 'the second form stopped its timer');
  await control('Button1').click();
  await shows('Label1', `Hi, ${TYPED}!`);
});

test('no console errors, and no request left 127.0.0.1', () => {
  assert.deepEqual(browser.consoleErrors, []);
  assert.deepEqual(browser.offHost, []);
});
