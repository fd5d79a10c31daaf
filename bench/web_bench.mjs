// The web version in Chromium on a phone-sized screen (390 x 844 CSS pixels, pixel
// ratio 2), served from 127.0.0.1: what it takes to download, how soon the first frame
// runs, and the CPU time of a frame, timed around each frame inside the page.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { gzipSync } from 'node:zlib';
import { GamePage, launchBrowser, onFirstVisit } from '../tests/web/harness.mjs';
import { serve } from '../tests/web/server.mjs';

const site = process.argv[2];
// With a second site (another build's build-web/site), first visits go to the two in
// turns, so both meet the same load on the machine.
const otherSite = process.argv[3];
const kFrames = 600;

const files = (dir) =>
  readdirSync(dir).flatMap((name) => (statSync(join(dir, name)).isDirectory() ? files(join(dir, name)) : [join(dir, name)]));
let total = 0;
let totalGzip = 0;
for (const file of files(site).sort()) {
  const bytes = readFileSync(file);
  const gzip = gzipSync(bytes, { level: 9 }).length;
  total += bytes.length;
  totalGzip += gzip;
  console.log(`web: ${relative(site, file).padEnd(22)} ${String(bytes.length).padStart(9)} B  ${String(gzip).padStart(9)} B gzipped`);
}
console.log(`web: transfer ${total} B, ${totalGzip} B gzipped (${(totalGzip / 1048576).toFixed(2)} MiB; target 1.5)`);

// A first visit on a phone's slow network (DevTools' "Slow 4G": 562.5 ms round trips,
// 1.6 Mbit/s down and 750 kbit/s up, each scaled by 0.9) at 6x CPU throttling, in a
// browser that has never seen the site: when the first frame runs, and every byte the
// server sent for it, the service worker's own fetches included, once the offline copy
// is whole, compressed as a production server sends them.
const firstVisit = (visited) =>
  onFirstVisit(visited, async (page, session, server) => {
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', {
      offline: false, latency: 562.5, downloadThroughput: (1.6 * 1024 * 1024 / 8) * 0.9, uploadThroughput: (750 * 1024 / 8) * 0.9,
    });
    await session.send('Emulation.setCPUThrottlingRate', { rate: 6 });
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.brickfall?.timing.firstFrameAt, { timeout: 120000 });
    const { downloadedAt, instantiatedAt, firstFrameAt: firstFrame } = await page.evaluate(() => window.brickfall.timing);
    const arrived = await page.evaluate(() =>
      performance.getEntriesByType('resource').filter((r) => r.name.includes('brickfall.'))
        .map((r) => `${new URL(r.name).pathname.slice(1)} ${(r.responseEnd / 1000).toFixed(1)} s`).join(', '));
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    const gameFiles = readdirSync(visited).filter((name) => name.startsWith('brickfall'));
    await page.waitForFunction(async (files) => {
      const names = files.map((file) => `${file}?v=${window.brickfall.version}`);
      return (await Promise.all(names.map((name) => caches.match(name)))).every(Boolean);
    }, { timeout: 120000, polling: 500 }, gameFiles);
    const sent = {};
    for (const { path, bytes } of server.served) sent[path] = (sent[path] || 0) + bytes;
    const total = Object.values(sent).reduce((a, b) => a + b, 0);
    const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;
    console.log(`web: ${visited === site ? '' : 'other site: '}first visit on slow 4G at 6x CPU: first frame ${seconds(firstFrame)} (target 8), ${total} B sent gzipped (${Object.entries(sent).map(([path, bytes]) => `${path} ${bytes}`).join(', ')}); downloaded: ${arrived}; all in at ${seconds(downloadedAt)}, code ready at ${seconds(instantiatedAt)}`);
    return firstFrame;
  });
// Start-up at 6x CPU varies with the machine's other load: several visits, each in a
// browser of its own.
const kFirstVisits = otherSite ? 7 : 3;
const firstVisits = [];
const otherFirstVisits = [];
for (let visit = 0; visit < kFirstVisits; ++visit) {
  firstVisits.push(await firstVisit(site));
  if (otherSite) otherFirstVisits.push(await firstVisit(otherSite));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (values) => values.map((ms) => (ms / 1000).toFixed(2)).join(' ');
console.log(`web: first visit on slow 4G at 6x CPU: median first frame ${(median(firstVisits) / 1000).toFixed(1)} s of ${kFirstVisits} (target 8): ${seconds(firstVisits)}`);
if (otherSite) {
  console.log(`web: other site: median first frame ${(median(otherFirstVisits) / 1000).toFixed(1)} s of ${kFirstVisits}: ${seconds(otherFirstVisits)}`);
}
const server = await serve(site);
const chromium = await launchBrowser();
try {
  // First frames, each from a fresh tab (the browser's caches warm after the first).
  const firstFrames = [];
  for (let run = 0; run < 5; ++run) {
    const game = await GamePage.open(chromium.browser, server.url + '?trace');
    await game.waitFor('the menu', (e) => e.event === 'scene');
    firstFrames.push(await game.page.waitForFunction(() => window.brickfall?.timing.firstFrameAt).then((h) => h.jsonValue()));
    await game.page.close();
  }
  console.log(`web: first frame ${firstFrames.map((t) => t.toFixed(0)).join(' ')} ms after the page began loading; median ${median(firstFrames).toFixed(0)} ms (target 1500)`);

  // Frames of the full playing field, the bot playing.
  const game = await GamePage.open(chromium.browser, server.url + '?trace&autoplay&scene=SampleScene&seed=3');
  await game.waitFor('the playing scene', (e) => e.event === 'scene' && e.name === 'SampleScene');
  await game.page.evaluate(() => { window.brickfall.timing.frameMs.length = 0; });
  const frameMs = await game.page.waitForFunction(
    (count) => window.brickfall.timing.frameMs.length >= count && window.brickfall.timing.frameMs.slice(0, count),
    { timeout: 60000 }, kFrames).then((h) => h.jsonValue());
  const sorted = [...frameMs].sort((a, b) => a - b);
  console.log(`web: frame CPU ${kFrames} frames: median ${median(frameMs).toFixed(2)} ms, 95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(2)} ms (target 2 ms median)`);
} finally {
  await chromium.close();
  await server.stop();
}
