// Drives the web version in headless Chromium as a phone would: a touch screen of a
// phone's size and pixel ratio, real touches through the DevTools protocol, the game's
// own trace read from the console, and pixels read from screenshots.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from './server.mjs';

// The game's logical screen, in its own pixels.
export const kScreenWidth = 720;
export const kScreenHeight = 1280;
export const kPhone = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// BRICKFALL_CHROMIUM names the browser; otherwise the first Chromium on PATH.
export function findChromium() {
  if (process.env.BRICKFALL_CHROMIUM) return process.env.BRICKFALL_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium on PATH: install the chromium package or set BRICKFALL_CHROMIUM');
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'brickfall-chromium-'));
  const args = [
    `--user-data-dir=${profile}`,
    // Draws WebGL on the CPU: no GPU here, the same pixels everywhere.
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    // Nothing but the page talks to the network.
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--disable-quic',
  ];
  // Chromium refuses its sandbox to root; anyone else keeps it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A phone's tab in a browser that has never seen the site (no storage, no caches), the
// site served compressed as a production server sends it: `visit(page, session, server)`
// runs there, and the browser and the server go once it is done.
export async function onFirstVisit(site, visit) {
  const fresh = await launchBrowser();
  const server = await serve(site, { gzip: true });
  try {
    const page = await fresh.browser.newPage();
    await page.emulate({ viewport: kPhone, userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile' });
    return await visit(page, await page.createCDPSession(), server);
  } finally {
    await fresh.close();
    await server.stop();
  }
}

// Chromium's note that a touch it had already made uncancelable was not cancelled: the
// page forbids scrolling and zooming in CSS anyway (it follows a full-screen change).
const kHarmless = /^Ignored attempt to cancel a touch\w+ event with cancelable=false/;

// One tab running the game, with everything its trace has said since it was opened.
export class GamePage {
  // `prepare(page)` runs before the page loads (to intercept its requests, say).
  static async open(browser, url, viewport = kPhone, prepare = async () => {}) {
    const page = await browser.newPage();
    await page.emulate({
      viewport,
      userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36',
    });
    await prepare(page);
    const game = new GamePage(page);
    await game.load(url);
    return game;
  }

  constructor(page) {
    this.page = page;
    this.events = [];
    this.problems = [];
    this.waiters = new Set();
    page.on('console', (message) => {
      const text = message.text();
      if (text.startsWith('{"frame"')) this.hear(JSON.parse(text));
      else if (message.type() === 'error' && !kHarmless.test(text)) this.problems.push(text);
    });
    page.on('pageerror', (error) => this.problems.push(error.message));
    page.on('error', (error) => this.problems.push('the tab crashed: ' + error.message));
  }

  hear(event) {
    this.events.push(event);
    for (const waiter of this.waiters) waiter();
  }

  // Opens `url` (the page with its command line in the query) afresh.
  async load(url) {
    this.events = [];
    await this.page.goto(url, { waitUntil: 'load' });
  }

  async reload() {
    this.events = [];
    await this.page.reload({ waitUntil: 'load' });
  }

  // The first event from index `from` on that `matches`, waiting for it up to `seconds`.
  waitFor(what, matches, { from = 0, seconds = 30 } = {}) {
    return new Promise((resolve, reject) => {
      let index = from;
      const check = () => {
        for (; index < this.events.length; ++index) {
          if (matches(this.events[index])) {
            finish();
            resolve({ event: this.events[index], index });
            return;
          }
        }
        if (this.problems.length) {
          finish();
          reject(new Error(`while waiting for ${what}: ${this.problems.join('; ')}`));
        }
      };
      const timer = setTimeout(() => {
        finish();
        const last = this.events.slice(-3).map((e) => JSON.stringify(e).slice(0, 300));
        reject(new Error(`no ${what} within ${seconds} s; the last events: ${last.join(' | ')}`));
      }, seconds * 1000);
      const finish = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
      };
      this.waiters.add(check);
      check();
    });
  }

  // Waits for events from now on.
  waitForNext(what, matches, seconds = 30) {
    return this.waitFor(what, matches, { from: this.events.length, seconds });
  }

  scene(name, seconds = 30) {
    return this.waitForNext(`the ${name} scene`, (e) => e.event === 'scene' && e.name === name, seconds);
  }

  // The next state event (one per frame with trace-frames): the game has run a frame.
  nextState(seconds = 10) {
    return this.waitForNext('a frame', (e) => e.event === 'state', seconds).then(({ event }) => event);
  }

  // Where the canvas shows a logical point, in CSS pixels: the screen is letterboxed
  // into the canvas, whatever the canvas's shape.
  async toPage(x, y) {
    const box = await this.page.$eval('#canvas', (canvas) => {
      const r = canvas.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    });
    const scale = Math.min(box.width / kScreenWidth, box.height / kScreenHeight);
    return {
      x: box.left + (box.width - kScreenWidth * scale) / 2 + x * scale,
      y: box.top + (box.height - kScreenHeight * scale) / 2 + y * scale,
      scale,
    };
  }

  async touch(type, points) {
    const session = this.session || (this.session = await this.page.createCDPSession());
    await session.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  }

  // A finger goes down on a logical point and stays until lift().
  async press(x, y) {
    const at = await this.toPage(x, y);
    await this.touch('touchStart', [{ x: at.x, y: at.y, id: 1, radiusX: 4, radiusY: 4, force: 1 }]);
  }

  // The finger that is down slides to a logical point.
  async move(x, y) {
    const at = await this.toPage(x, y);
    await this.touch('touchMove', [{ x: at.x, y: at.y, id: 1, radiusX: 4, radiusY: 4, force: 1 }]);
  }

  async lift() {
    await this.touch('touchEnd', []);
  }

  // Down for one frame, then up, as a quick tap reaches the game.
  async tap(x, y) {
    await this.press(x, y);
    await this.nextState();
    await this.lift();
    await this.nextState();
  }

  async tapButton(rect) {
    await this.tap(rect[0] + rect[2] / 2, rect[1] + rect[3] / 2);
  }

  // RGBA pixels of a logical rectangle as the screen shows it.
  async pixels(x, y, width, height) {
    const at = await this.toPage(x, y);
    const shot = await this.page.screenshot({
      encoding: 'base64',
      clip: { x: at.x, y: at.y, width: width * at.scale, height: height * at.scale },
    });
    return this.page.evaluate(async (png) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + png;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return { width: image.width, height: image.height, data: Array.from(context.getImageData(0, 0, image.width, image.height).data) };
    }, shot);
  }

  // Until the saved files have reached the browser's storage.
  async storageIdle(seconds = 10) {
    await this.page.waitForFunction(
      () => window.Module && Module.storage && !Module.storage.dirty && !Module.storage.syncing && Module.storage.saves > 0,
      { timeout: seconds * 1000 },
    );
  }
}

// Mean colour of a pixel block.
export function meanColor({ data }) {
  const sum = [0, 0, 0];
  for (let i = 0; i < data.length; i += 4) for (let c = 0; c < 3; ++c) sum[c] += data[i + c];
  const n = data.length / 4;
  return sum.map((s) => s / n);
}

// Mean absolute difference per channel of two blocks of the same size, 0..255.
export function difference(a, b) {
  if (a.data.length !== b.data.length) return 255;
  let total = 0;
  for (let i = 0; i < a.data.length; ++i) if (i % 4 !== 3) total += Math.abs(a.data[i] - b.data[i]);
  return total / (a.data.length * 0.75);
}

// How many distinct colours a block holds, coarsely: a drawn picture has many.
export function colorCount({ data }) {
  const seen = new Set();
  for (let i = 0; i < data.length; i += 4) seen.add((data[i] >> 4) * 256 + (data[i + 1] >> 4) * 16 + (data[i + 2] >> 4));
  return seen.size;
}

// The scoreboard server (build/brickfall-server) on 127.0.0.1 and a free port, its scores
// in a SQLite file of its own; ready when it names its address.
export async function startScoreboard(program, seconds = 30) {
  const dir = mkdtempSync(join(tmpdir(), 'brickfall-scoreboard-'));
  const child = spawn(program, ['--listen', '127.0.0.1:0', '--db', join(dir, 'scores.sqlite3'), '--workers', '2'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (text) => {
    log += text;
  });
  const exited = once(child, 'exit');
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${program} named no address within ${seconds} s: ${log}`)), seconds * 1000);
    child.stdout.on('data', (text) => {
      out += text;
      const address = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (address) {
        clearTimeout(timer);
        resolve(address[1]);
      }
    });
    child.once('error', (error) => reject(new Error(`${program} could not start: ${error.message}`)));
    exited.then(([code]) => reject(new Error(`${program} stopped (status ${code}): ${log}`)));
  });
  return {
    url,
    log: () => log,
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
