// One tab in headless Chromium through nginx (TARVO_URL): a click, a scroll, the page's timer,
// an upload and a new page. Every request that names the session must carry the page's shunt
// flag and be answered by the instance that holds the session. Prints
// "RESULT pid:<instance> file:<stored name> flag:<the page's shunt flag>" for the caller to
// check the instance's home and that the flag names it.
import assert from 'node:assert/strict';
import { commandOf, launchBrowser } from '../e2e/harness.mjs';

const base = process.env.TARVO_URL;
if (!base) throw new Error('TARVO_URL is not set');
const FILE = 'browser-upload.txt';

const browser = await launchBrowser();
const { page } = browser;
const requests = [];
page.on('requestfinished', (r) => requests.push(r));
page.on('requestfailed', (r) => requests.push(r));

const control = (name) => page.locator(`[data-qx="${name}"]`);
const shows = (name, test) =>
  page.waitForFunction(
    ([n, source]) => new RegExp(source).test(document.querySelector(`[data-qx="${n}"]`)?.innerText ?? ''),
    [name, test.source],
  );
const mounted = () => page.waitForFunction(() => document.getElementById('app')?.__vue__);

try {
  await page.setViewportSize({ width: 800, height: 400 }); // the form is taller: it scrolls
  await page.goto(`${base}/scale`);
  await mounted();
  const { flag, handle } = await page.evaluate(() => {
    const vm = document.getElementById('app').__vue__;
    return { flag: vm.shuntflag, handle: vm.clientid };
  });
  assert.ok(Number.isInteger(flag) && flag > 0, `flag ${flag}`);

  await control('ButtonClick').click();
  await shows('LabelClicks', /^clicks:1$/);
  await page.evaluate(() => window.scrollTo(0, 50));
  await shows('LabelScroll', /^scroll:50$/);
  await page.evaluate(() => window.scrollTo(0, 0));
  await shows('LabelTicks', /^ticks:\d+$/);

  await page.setInputFiles('#Upload1__inp', {
    name: FILE,
    mimeType: 'text/plain',
    buffer: Buffer.from('from the browser'),
  });
  await control('Upload1').getByRole('button', { name: 'Upload', exact: true }).click();
  await shows('LabelUpload', new RegExp(`^stored:${FILE.replace('.', '\\.')}$`));

  // A new page for the same session, and it goes on working where the session lives.
  const renewed = page.waitForResponse((r) => commandOf(r)?.c === 'ButtonReload');
  await control('ButtonReload').click();
  await renewed;
  await mounted();
  await control('ButtonClick').click();
  await shows('LabelClicks', /^clicks:2$/);
  assert.equal(await page.evaluate(() => document.getElementById('app').__vue__.shuntflag), flag);

  // Every request that names the session: the flag as a header, and an answer from the
  // instance that holds it (any other would answer 404, or store the upload unannounced).
  const named = requests.filter((r) => {
    const url = new URL(r.url());
    return url.pathname === '/upload' || commandOf(r)?.i === handle;
  });
  const kinds = new Set();
  for (const r of named) {
    const c = commandOf(r);
    const kind = c ? c.e || c.c || c.m : `${r.method()} /upload`;
    kinds.add(kind);
    assert.equal(r.headers().shuntflag, String(flag), `${kind} carries the page's flag`);
    const response = await r.response();
    assert.equal(response?.status(), 200, `${kind} is answered by the session's instance`);
  }
  for (const kind of ['onclick', 'Timer1', '_scroll', 'getfilename', 'POST /upload', 'onenddock'])
    assert.ok(kinds.has(kind), `the page sent ${kind} (sent: ${[...kinds].join(', ')})`);
  // The browser libraries came from nginx's own dist/ location.
  assert.ok(requests.some((r) => new URL(r.url()).pathname === '/dist/vue.js'));
  assert.deepEqual(browser.consoleErrors, []);
  assert.deepEqual(browser.offHost, []);

  const who = await control('LabelWho').innerText();
  console.log(`RESULT ${who} file:${FILE} flag:${flag}`);
} finally {
  await browser.close();
}
