// What the browser tests share: the real server in a temporary home, and a Chromium that may
// talk to nobody but that server.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (CTest sets it; see tests/e2e/CMakeLists.txt)`);
  return value;
}

export const artifactsDir = () => {
  const dir = process.env.TARVO_ARTIFACTS || path.join(required('TARVO_HOME'), 'artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
};

// Starts `tarvo-server --headless [args] --home <tmp> 0` and resolves once it prints its
// address. The home holds links to the build's vcls/, apps/ and dist/, so nothing is written
// beside them; given `apps` (library paths below the build's home), apps/ is a folder of links
// to those instead. A restart passes the home and port of the server before it (stopped with
// keepHome); args go before the port; config is written as the home's config.json.
export async function startServer({ readyTimeoutMs = 30000, home, port: wanted = 0, args = [], apps = null, config } = {}) {
  const binary = required('TARVO_SERVER');
  const build = required('TARVO_HOME');
  if (!fs.existsSync(binary)) throw new Error(`no server binary at ${binary}: build it first`);
  const fresh = !home;
  home ??= fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-e2e-'));
  for (const dir of !fresh ? [] : apps ? ['vcls', 'dist'] : ['vcls', 'apps', 'dist']) {
    const target = path.join(build, dir);
    if (!fs.existsSync(target)) throw new Error(`${target} is missing: build the whole home first`);
    fs.symlinkSync(target, path.join(home, dir));
  }
  if (fresh && apps) {
    fs.mkdirSync(path.join(home, 'apps'));
    for (const app of apps) fs.symlinkSync(path.join(build, app), path.join(home, 'apps', path.basename(app)));
  }

  if (config) fs.writeFileSync(path.join(home, 'config.json'), JSON.stringify(config));
  const child = spawn(binary, ['--headless', ...args, '--home', home, String(wanted)], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => fail(new Error('server did not report its port')), readyTimeoutMs);
    function fail(err) {
      clearTimeout(timer);
      reject(new Error(`${err.message}\n--- server output ---\n${output}`));
    }
    const onData = (chunk) => {
      output += chunk;
      const m = /listening on http:\/\/[^:/]+:(\d+)\//.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    };
    child.stdout.setEncoding('utf8').on('data', onData);
    child.stderr.setEncoding('utf8').on('data', (c) => (output += c));
    child.on('error', fail);
    child.on('exit', (code, signal) => fail(new Error(`server exited (${code ?? signal})`)));
  }).catch((err) => {
    child.kill('SIGKILL');
    fs.rmSync(home, { recursive: true, force: true });
    throw err;
  });

  return {
    port,
    home,
    url: (p = '/') => `http://127.0.0.1:${port}${p}`,
    output: () => output,
    async stop({ keepHome = false } = {}) {
      if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(timer);
      }
      if (!keepHome) fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

// A headless Chromium with a fresh profile. Every request is checked: only 127.0.0.1 is
// reached, anything else is refused and recorded, as are console errors and page errors.
// Options go to the context (a phone: { viewport, isMobile: true, hasTouch: true }). The check
// of every request turns the browser's HTTP cache off; a test of caching passes guard: false.
export async function launchBrowser({ guard = true, ...options } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 800, height: 600 },
    ...options,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  const offHost = [];
  const consoleErrors = [];
  if (guard) await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    offHost.push(url.href);
    return route.abort('blockedbyclient');
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('console', (msg) => {
    if (msg.type() === 'error') consoleErrors.push(msg.text());
  });
  page.on('pageerror', (err) => consoleErrors.push(String(err)));
  return {
    context,
    page,
    offHost,
    consoleErrors,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The command a page sent, or null for any other request. Given a request or a response, the
// command may be in the "tarvo-command" header of a GET of /_command (how pages send them, so
// that typed text stays out of URLs) or in the path (the form the server still takes); given a
// URL, only the path is looked at. Commands are escape()d JSON (values inside escaped once
// more) or plain JSON that the browser percent-encodes; one unescape() undoes either, as the
// server's router does.
export function commandOf(what) {
  let raw;
  if (typeof what === 'string') {
    raw = new URL(what).pathname.slice(1);
  } else {
    const request = typeof what.request === 'function' ? what.request() : what;
    const u = new URL(request.url());
    raw = u.pathname === '/_command' ? request.headers()['tarvo-command'] ?? '' : u.pathname.slice(1);
  }
  if (!raw.startsWith('%7B') && !raw.startsWith('{')) return null;
  try {
    return JSON.parse(unescape(raw));
  } catch {
    return null;
  }
}

// An answer body as the page reads it (decodeURIComponent, then JSON).
export const decodeReply = (text) => JSON.parse(decodeURIComponent(text));

// Records every command the page sends, with the time it left, in order.
export function recordCommands(page) {
  const sent = [];
  page.on('request', (request) => {
    const command = commandOf(request);
    if (command) sent.push({ at: Date.now(), command, request });
  });
  return sent;
}

// Polls ACondition (a function in this process) until it holds; for conditions on what the
// browser sent rather than on what it shows.
export async function until(condition, { timeoutMs = 15000, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
