import { GamePage, launchBrowser } from './harness.mjs';
import { serve } from './server.mjs';
const server = await serve('/work/main/build-web/site');
const chromium = await launchBrowser();
try {
  const game = await GamePage.open(chromium.browser, server.url + '?trace&autoplay&scene=SampleScene&seed=3');
  await game.waitFor('shown', (e) => e.event === 'ad' && e.what === 'shown', { seconds: 600 });
  await new Promise((r) => setTimeout(r, 500));
  await game.page.screenshot({ path: '/tmp/adshot/ad.png' });
  console.log(game.events.filter((e) => e.event === 'ad' || e.event === 'scene').slice(0, 12).map((e) => JSON.stringify(e)).join('\n'));
} finally { await chromium.close(); await server.stop(); }
