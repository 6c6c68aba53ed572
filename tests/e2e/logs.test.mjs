// Typed text in a real page stays out of URLs and logs: a user name and a password typed into
// the secret fixture reach the app (its "Check" says so) while no request URL, no line of the
// server's output (with --debug and the access log on) holds either.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandOf, launchBrowser, startServer } from './harness.mjs';

const user = 'zq7-usr-Wolfram';
const password = [...user].reverse().join('');

let server;
let browser;
let page;
const urls = [];
const commands = [];

before(async () => {
  server = await startServer({
    apps: ['tests/session-home/apps/secret.dll'],
    args: ['--debug'],
    config: { access_log: true },
  });
  browser = await launchBrowser();
  page = browser.page;
  page.on('request', (r) => {
    urls.push(r.url());
    const command = commandOf(r);
    if (command) commands.push({ command, path: new URL(r.url()).pathname });
  });
  await page.goto(server.url('/secret'));
  await page.waitForFunction(() => document.getElementById('app')?.__vue__);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('a typed password reaches the app and no URL or log line holds it', async () => {
  await page.locator('input[data-qx="EditUser"]').type(user);
  await page.locator('input[data-qx="EditPass"]').type(password);
  assert.equal(await page.locator('input[data-qx="EditPass"]').getAttribute('type'), 'password');
  await page.locator('[data-qx="ButtonCheck"]').click();
  await page.waitForFunction(
    () => document.querySelector('[data-qx="LabelResult"]')?.innerText ===
      'password of 15 characters, the user name reversed',
    null,
    { timeout: 10000 },
  );

  const typed = commands.filter((c) => c.command.c === 'EditPass');
  assert.equal(typed.length, password.length, 'one command per keystroke');
  assert.ok(typed.every((c) => c.path === '/_command'), 'sent in the header, not the path');
  for (const url of urls) {
    for (const secret of [user, password])
      assert.ok(!url.includes(secret) && !decodeURIComponent(url).includes(secret), `in a URL: ${url}`);
  }

  await server.stop({ keepHome: false });
  const output = server.output();
  for (const secret of [user, password]) assert.ok(!output.includes(secret), `${secret} in the server's output`);
  const lines = output.split('\n').filter((l) => l);
  const shape = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z level=(debug|info|warn|error) event=[a-z_]+( |$)/;
  for (const line of lines) assert.match(line, shape);
  assert.ok(lines.some((l) => / event=access method=GET path=\/ command=event /.test(l)), 'the access log');
});
