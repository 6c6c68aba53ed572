// A page and the life of its session: a page whose session is gone (restart, expiry) says so
// once and goes quiet, one that cannot reach the server waits for it, and a page that goes away
// ends its session at once.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, recordCommands, startServer } from './harness.mjs';

let server;
let browser;
let clockFile; // seconds the server's session clock runs ahead

before(async () => {
  clockFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-clock-')), 'clock');
  fs.writeFileSync(clockFile, '0');
  server = await startServer({ args: ['--test-clock', clockFile] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  fs.rmSync(path.dirname(clockFile), { recursive: true, force: true });
});

const vueOf = (page) => page.evaluate(() => document.getElementById('app')?.__vue__ && true);

// Opens the demo in a fresh tab; resolves with the tab and its session's handle and key.
async function openDemo() {
  const page = await browser.context.newPage();
  // Keeps each interval's callback, so a test can fire the heartbeat instead of waiting 200 s.
  await page.addInitScript(() => {
    const set = window.setInterval;
    window.qxTestIntervals = [];
    window.setInterval = function (fn, delay, ...rest) {
      window.qxTestIntervals.push({ fn, delay });
      return set.call(window, fn, delay, ...rest);
    };
  });
  await page.goto(server.url('/demo'));
  await page.waitForFunction(() => document.getElementById('app')?.__vue__);
  const { clientid, tarvokey, shuntflag } = await page.evaluate(() => {
    const v = document.getElementById('app').__vue__;
    return { clientid: v.clientid, tarvokey: v.tarvokey, shuntflag: v.shuntflag };
  });
  return { page, handle: clientid, key: tarvokey, shunt: shuntflag };
}

// Whether the server still knows the session: a "_cookie" event answers for a live session and
// 404s otherwise, and unlike a heartbeat it does not put off the session's expiry.
async function sessionAlive({ handle, key }) {
  const command = { m: 'event', i: handle, c: '_cookie', name: 'probe', v: 'x' };
  const r = await fetch(server.url('/' + escape(JSON.stringify(command))), {
    headers: { tarvokey: key },
  });
  return r.status === 200;
}

// The "Session ended" box, once; the page's intervals stopped; and nothing more leaves the page,
// not even a command sent on purpose.
// A click as a user makes it; the page's timer may have found the session gone already, and
// then the message's overlay lies over the button, so the click goes to the button itself.
const click = (page) => page.locator('[data-qx="Button1"]').dispatchEvent('click');

async function waitGone(session) {
  const end = Date.now() + 15000; // the reaper runs every five seconds
  while ((await sessionAlive(session)) && Date.now() < end)
    await new Promise((r) => setTimeout(r, 50));
  return !(await sessionAlive(session));
}

async function assertEnded(page, sent) {
  const box = page.locator('.el-message-box');
  await box.waitFor({ state: 'visible' });
  assert.equal(await page.locator('.el-message-box').count(), 1);
  assert.equal(await box.locator('.el-message-box__title').innerText(), 'Session ended');
  assert.equal(
    await box.locator('.el-message-box__message').innerText(),
    'This page is no longer connected to the server.',
  );
  assert.deepEqual(
    await box.locator('button').allInnerTexts(),
    ['Reload'],
    'one button, no close cross',
  );
  // A network notice shown while the page was finding out closes with the message.
  await page.locator('.el-notification').waitFor({ state: 'detached', timeout: 3000 });
  assert.equal(await page.evaluate(() => window.qxIntervals.length), 0, 'timers stopped');
  const before = sent.length;
  await page.evaluate(() =>
    document.getElementById('app').__vue__.qxsend(escape('{"m":"event","i":1,"c":"Button1"}')),
  );
  assert.equal(sent.length, before, 'no request after the message');
}

async function reloads(page, handle) {
  await page.locator('.el-message-box').getByRole('button', { name: 'Reload' }).click();
  await page.waitForFunction(
    (h) => document.getElementById('app')?.__vue__?.clientid > 0 &&
      document.getElementById('app').__vue__.clientid !== h,
    handle,
  );
  assert.equal(await page.locator('.el-message-box').count(), 0);
  assert.ok(await vueOf(page));
}

test('after a server restart a click shows "Session ended" and the page goes quiet', async () => {
  const { page, handle } = await openDemo();
  const sent = recordCommands(page);
  const port = server.port;
  await server.stop({ keepHome: true });
  server = await startServer({ home: server.home, port, args: ['--test-clock', clockFile] });

  await click(page);
  await assertEnded(page, sent);
  // The failure was checked with a heartbeat before the page gave up.
  assert.ok(sent.some((s) => s.command.m === 'heart'));
  await reloads(page, handle);
  await page.close();
});

test('an expired session: the next click shows the message', async () => {
  const session = await openDemo();
  const sent = recordCommands(session.page);
  fs.writeFileSync(clockFile, '700');
  const gone = await waitGone(session);
  fs.writeFileSync(clockFile, '0');
  assert.ok(gone, 'the reaper ended the session');

  await click(session.page);
  await assertEnded(session.page, sent);
  await session.page.close();
});

test('a heartbeat that finds no session shows the message and no network notice', async () => {
  const session = await openDemo();
  const sent = recordCommands(session.page);
  // A wrong key reads as an unknown session.
  await session.page.evaluate(() => {
    axios.defaults.headers.common['tarvokey'] = '0'.repeat(32);
    window.qxTestIntervals.find((v) => v.delay === 200000).fn();
  });
  await assertEnded(session.page, sent);

  await session.page.close();
});

test('with the server down a click waits; the restarted server no longer knows the session', async () => {
  const { page } = await openDemo();
  const sent = recordCommands(page);
  const port = server.port;
  await server.stop({ keepHome: true });
  await click(page);
  // No answer is no verdict on the session: the page says the network is gone and waits.
  const notice = page.locator('.el-notification', { hasText: 'Network is disconnected!' });
  await notice.waitFor({ state: 'visible' });
  assert.equal(await page.locator('.el-message-box').count(), 0, 'no "Session ended" yet');
  server = await startServer({ home: server.home, port, args: ['--test-clock', clockFile] });
  // The next retry, without waiting for its back-off.
  await page.evaluate(() => qxRetryNow());
  await notice.waitFor({ state: 'detached' });
  await assertEnded(page, sent);
  await page.close();
});

test('closing or reloading a tab ends its session at once', async () => {
  // A tab closed as a person closes it: Playwright's own close skips the page's unload, but a
  // window a script opened may close itself.
  const opener = await browser.context.newPage();
  await opener.goto(server.url('/dist/axios.min.js'));
  const popup = opener.waitForEvent('popup');
  await opener.evaluate((url) => window.open(url), server.url('/demo'));
  const tab = await popup;
  await tab.waitForFunction(() => document.getElementById('app')?.__vue__);
  const closed = await tab.evaluate(() => {
    const v = document.getElementById('app').__vue__;
    return { handle: v.clientid, key: v.tarvokey };
  });
  assert.equal(await sessionAlive(closed), true);
  await tab.evaluate(() => window.close());
  assert.ok(await waitGone(closed), 'the closed tab\'s session is gone');
  await opener.close();

  const reloaded = await openDemo();
  await reloaded.page.reload();
  await reloaded.page.waitForFunction(() => document.getElementById('app')?.__vue__);
  assert.ok(await waitGone(reloaded), 'the reloaded page\'s old session is gone');
  await reloaded.page.close();
});

test('the beacon carries the key in its body and the shunt flag in its query', async () => {
  const session = await openDemo();
  const beacon = session.page.waitForRequest((r) => new URL(r.url()).pathname === '/_close');
  // A page going into the back-forward cache keeps its session: no beacon.
  await session.page.evaluate(() =>
    window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
  assert.equal(await sessionAlive(session), true);
  await session.page.evaluate(() =>
    window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })));
  const request = await beacon;
  assert.equal(request.method(), 'POST');
  assert.equal(new URL(request.url()).searchParams.get('shuntflag'), String(session.shunt));
  assert.deepEqual(JSON.parse(request.postData()), { i: session.handle, tarvokey: session.key });
  assert.ok(await waitGone(session));
  await session.page.close({ runBeforeUnload: false });
});

test('a beacon needs the session\'s key and a small body', async () => {
  const session = await openDemo();
  const post = (body) => fetch(server.url('/_close?shuntflag=1'), { method: 'POST', body });
  const cases = [
    ['wrong key', JSON.stringify({ i: session.handle, tarvokey: 'f'.repeat(32) }), 404],
    ['no key', JSON.stringify({ i: session.handle }), 404],
    ['handle as text', JSON.stringify({ i: String(session.handle), tarvokey: session.key }), 404],
    ['not JSON', 'close it', 404],
    ['too long', ' '.repeat(2000), 403],
  ];
  for (const [what, body, status] of cases) {
    assert.equal((await post(body)).status, status, what);
    assert.equal(await sessionAlive(session), true, `${what}: the session lives on`);
  }
  await session.page.close({ runBeforeUnload: false });
});
