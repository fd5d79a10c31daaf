// The web version in a real browser: headless Chromium on a phone-sized touch screen
// plays it through the page a player would open, and checks what the game's trace says
// and what the screen shows. Run by run.sh, which builds and serves the site.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { GamePage, colorCount, difference, kPhone, kScreenHeight, kScreenWidth, launchBrowser, meanColor, startScoreboard } from './harness.mjs';
import { serve } from './server.mjs';

const site = process.env.BRICKFALL_WEB_SITE;
const assets = process.env.BRICKFALL_ASSETS;
// The desktop game and the scoreboard server, from the desktop build.
const desktopGame = process.env.BRICKFALL_GAME;
const scoreboardServer = process.env.BRICKFALL_SCOREBOARD_SERVER;
assert.ok(site && assets && desktopGame && scoreboardServer,
  'run.sh sets BRICKFALL_WEB_SITE, BRICKFALL_ASSETS, BRICKFALL_GAME and BRICKFALL_SCOREBOARD_SERVER');
const leaderboard = JSON.parse(readFileSync(`${assets}/config.json`, 'utf8')).settings.leaderboard_highscores;

// The menu's buttons, from the scene file the game loads.
const scene = (name) => JSON.parse(readFileSync(`${assets}/scenes/${name}.json`, 'utf8'));
const buttonIn = (file) => (name) => file.objects.find((o) => o.name === name).button.rect;
const button = buttonIn(scene('Menu'));
const playingButton = buttonIn(scene('SampleScene'));
const kTraced = '?trace&trace-frames';

const isState = (e) => e.event === 'state';
const tips = (state) => (state.objects.textTip || 0) + (state.objects.circleTip || 0);
const speed = (ball) => Math.hypot(ball.vx, ball.vy);

// From the playing scene: the pause button at the top, then the pause screen's Menu.
const backToMenu = async (game) => {
  await game.tapButton(playingButton('PauseButton'));
  await game.waitForNext('the pause screen', (e) => isState(e) && e.paused);
  const menuScene = game.scene('Menu');
  await game.tapButton(playingButton('MenuButton'));
  await menuScene;
};

// A scene's objects have all started two frames after it loaded.
const settledState = async (game, { event, index }) =>
  (await game.waitFor('a settled frame', (e) => isState(e) && e.frame >= event.frame + 2, { from: index })).event;

// The score in the leaderboard's first row. Its panel is opaque, so the same score
// looks the same over any scene.
const firstScore = (game) => game.pixels(420, 312, 220, 56);

// The kept replays' paths, read from the browser's storage (IndexedDB) where the game's
// data folder is kept.
const keptReplays = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('/persist');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const keys = open.result.transaction('FILE_DATA').objectStore('FILE_DATA').getAllKeys();
          keys.onsuccess = () => resolve(keys.result.filter((key) => /\/replays\/[^/]+\.replay$/.test(key)));
          keys.onerror = () => reject(keys.error);
        };
      }),
  );

// The page's own elements shown over the game's screen, by id or tag.
const overTheField = async (game) => {
  const from = await game.toPage(0, 0);
  const to = await game.toPage(kScreenWidth, kScreenHeight);
  return game.page.evaluate((field) => [...document.body.querySelectorAll('*')]
    .filter((element) => element.id !== 'canvas' && element.checkVisibility() && !element.closest('svg'))
    .filter((element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && box.left < field.right && box.right > field.left && box.top < field.bottom && box.bottom > field.top;
    })
    .map((element) => element.id || element.tagName), { left: from.x, top: from.y, right: to.x, bottom: to.y });
};

// Each suite serves the site on 127.0.0.1 and has a browser of its own, closed after it.
const servedSite = () => {
  const served = {};
  before(async () => {
    served.server = await serve(site);
    served.chromium = await launchBrowser();
  });
  after(async () => {
    await served.chromium?.close();
    await served.server?.stop();
  });
  return served;
};

describe('the web version on a phone', () => {
  const served = servedSite();
  let game;

  before(async () => {
    game = await GamePage.open(served.chromium.browser, served.server.url + kTraced);
  });

  it('draws the menu', async () => {
    await game.waitFor('the Menu scene', (e) => e.event === 'scene' && e.name === 'Menu');
    await game.nextState();
    const [r, g, b] = meanColor(await game.pixels(...button('PlayButton')));
    assert.ok(r > 180 && g < 140 && b > 70, `the Play button is drawn in its pink, got ${r},${g},${b}`);
    assert.ok(colorCount(await game.pixels(140, 120, 440, 340)) > 40, 'the logo is drawn');
    assert.ok(await game.page.$eval('#replay', (b) => b.hidden), 'without ?record the page offers no replay');
  });

  it('a tap on Play opens the playing scene, where the settings are still fresh', async () => {
    const playing = game.scene('SampleScene');
    await game.tapButton(button('PlayButton'));
    const first = await settledState(game, await playing);
    assert.ok(tips(first) > 0, 'a first game shows the steering tips');
    assert.equal(speed(first.ball), 0, 'the ball waits on the paddle');
  });

  it('shows every brick whole below the HUD', async () => {
    // The screen as the player sees it, kept beside the site for a look.
    const shots = join(site, '..', 'screenshots');
    mkdirSync(shots, { recursive: true });
    await game.page.screenshot({ path: join(shots, 'phone-390x844.png') });
    // Level 1's top row, on the field below the band the camera leaves for the HUD.
    const screenY = (worldY) => (8 + scene('SampleScene').camera.position[1] - worldY) * 80;
    const rightmost = meanColor(await game.pixels(564, screenY(7.325) - 8, 40, 16));
    assert.ok(rightmost.reduce((a, b) => a + b) > 200, `the top row's right-most brick is drawn, got ${rightmost}`);
    const [x, y, width, height] = playingButton('PauseButton');
    const belowPause = meanColor(await game.pixels(x, y + height + 4, width, screenY(7.55) - (y + height + 4)));
    assert.ok(belowPause.reduce((a, b) => a + b) < 150, `nothing of the field under the pause button, got ${belowPause}`);
  });

  it('the tips go after five seconds, and a tap launches the ball into the bricks', async () => {
    // Gone tips are a setting written to the saved data.
    await game.waitForNext('the tips to go', (e) => isState(e) && tips(e) === 0, 30);
    await game.tap(360, 400);
    await game.waitForNext('the ball in flight', (e) => isState(e) && e.ball && speed(e.ball) > 1, 10);
    const { event } = await game.waitForNext('a broken brick', (e) => e.event === 'brick', 20);
    assert.ok(event.score > 0);
  });

  it('holding the right half moves the paddle right', async () => {
    const start = (await game.nextState()).paddle.x;
    await game.press(600, 900);
    try {
      await game.waitForNext('the paddle moving right', (e) => isState(e) && e.paddle && e.paddle.x > start + 1, 10);
    } finally {
      await game.lift();
    }
    const view = await game.page.evaluate(() => ({ x: scrollX, y: scrollY, zoom: visualViewport.scale }));
    assert.deepEqual(view, { x: 0, y: 0, zoom: 1 }, 'touches neither scroll nor zoom the page');
  });

  let board;
  it('the pause screen goes back to the menu, where the leaderboard takes the score', async () => {
    await backToMenu(game);
    const shown = game.waitForNext('the leaderboard', (e) => e.event === 'services' && e.what === 'display');
    await game.tapButton(button('HighscoresButton'));
    const { event } = await shown;
    assert.ok(event.ok);
    await game.nextState();
    board = await firstScore(game);
    await game.storageIdle();
  });

  it('a reload finds the settings and the reported score', async () => {
    await game.reload();
    await game.waitFor('the Menu scene', (e) => e.event === 'scene' && e.name === 'Menu');
    await game.nextState();
    const shown = game.waitForNext('the leaderboard', (e) => e.event === 'services' && e.what === 'display');
    await game.tapButton(button('HighscoresButton'));
    assert.ok((await shown).event.ok);
    await game.nextState();
    const diff = difference(await firstScore(game), board);
    assert.ok(diff < 2, `the leaderboard shows the score reported before the reload (pixels differ by ${diff.toFixed(1)})`);
    await game.tap(360, 1200);  // closes the leaderboard
    const playing = game.scene('SampleScene');
    await game.tapButton(button('PlayButton'));
    const first = await settledState(game, await playing);
    assert.equal(tips(first), 0, 'the tips were seen before the reload');
  });

  it('installs to the home screen', async () => {
    await game.page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    const session = await game.page.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
  });

  it('with the network cut, a reload still starts the game from the offline copy', async () => {
    await served.server.stop();
    await game.reload();
    await game.waitFor('the Menu scene', (e) => e.event === 'scene' && e.name === 'Menu');
    await game.nextState();
    const [r, g] = meanColor(await game.pixels(...button('PlayButton')));
    assert.ok(r > 180 && g < 140, 'the menu is drawn offline');
  });
});

// A page that sends every finished game to the scoreboard server (?scoreboard=URL, from
// another origin than the page's) and, with ?record, saves the session's replay as a file.
describe('a page with the scoreboard and the replay button', () => {
  const served = servedSite();
  let scoreboard;
  let game;
  let downloads;
  let finalScore;

  before(async () => {
    for (const program of [desktopGame, scoreboardServer])
      assert.ok(existsSync(program), `${program} is missing: build the desktop version first (make build)`);
    scoreboard = await startScoreboard(scoreboardServer);
    downloads = mkdtempSync(join(tmpdir(), 'brickfall-downloads-'));
    const query = `?scoreboard=${encodeURIComponent(scoreboard.url)}&record&scene=SampleScene&seed=9&trace&trace-frames`;
    game = await GamePage.open(served.chromium.browser, served.server.url + query);
  });
  after(async () => {
    await scoreboard?.stop();
    if (downloads) rmSync(downloads, { recursive: true, force: true });
  });

  it('a game played to game over on the page is on the scoreboard', async () => {
    finalScore = (await loseThreeBalls(game)).state.totalScore;
    assert.ok(finalScore > 0, 'the ball broke bricks on its way up');

    const { event } = await game.waitFor(
      'the scoreboard taking the score',
      (e) => e.event === 'log' && e.text.startsWith('scoreboard: '),
      { seconds: 60 },
    );
    assert.equal(event.text, `scoreboard: the score ${finalScore} is on the scoreboard, rank 1`, scoreboard.log());
    const board = await (await fetch(`${scoreboard.url}/v1/leaderboards/${leaderboard}`)).json();
    assert.deepEqual(board.scores, [{ rank: 1, player: 'Player', score: finalScore }]);
  });

  it('keeps the game\'s replay in the browser\'s storage, as the desktop keeps it', async () => {
    const notKept = game.events.find((e) => e.event === 'log' && e.text.startsWith("the game's replay was not kept"));
    assert.equal(notKept, undefined, notKept?.text);
    await game.storageIdle();
    const kept = await keptReplays(game.page);
    assert.equal(kept.length, 1, `one kept replay, got ${kept.join(', ')}`);
    assert.match(kept[0], new RegExp(`^/persist/brickfall/replays/\\d{8}-\\d{6}-\\d{3}-score-${finalScore}\\.replay$`));
  });

  it('the corner button saves the replay, which the desktop game plays to the same score', async () => {
    const browser = await served.chromium.browser.target().createCDPSession();
    await browser.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
    let name;
    browser.on('Browser.downloadWillBegin', (e) => {
      name = e.suggestedFilename;
    });
    const saved = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no download within 30 s')), 30000);
      browser.on('Browser.downloadProgress', (e) => {
        if (e.state === 'inProgress') return;
        clearTimeout(timer);
        if (e.state === 'completed') resolve(join(downloads, e.guid));
        else reject(new Error('the download was ' + e.state));
      });
    });
    await game.page.tap('#replay');
    const replay = await saved;
    assert.match(name, /^brickfall-\d{8}-\d{6}\.replay$/);

    const trace = join(downloads, 'replayed.jsonl');
    await promisify(execFile)(desktopGame, ['--headless', '--script', replay, '--trace', trace]);
    const events = readFileSync(trace, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    const scenes = events.filter((e) => e.event === 'scene').map((e) => e.name);
    assert.equal(scenes.at(-1), 'GameOver', `the replay ends at game over, after ${scenes.join(', ')}`);
    assert.equal(scenes.filter((name) => name === 'Continue').length, 2);
    assert.equal(events.filter((e) => e.event === 'brick').at(-1).score, finalScore);
  });

  it("the game-over screen's leaderboard lists the scoreboard's rows, and a tap on one asks for its run", async () => {
    const listed = game.waitForNext('the board with the server\'s row', (e) => isState(e) && e.board?.rows.length > 0);
    await game.tapButton(buttonIn(scene('GameOver'))('HighscoresButton'));
    assert.deepEqual((await listed).event.board.rows, [{ row: '1. Player', score: finalScore }]);
    const asked = game.waitForNext('the request to watch the run', (e) => e.event === 'watch');
    await game.tap(360, 340);  // the first row
    assert.equal((await asked).event.run, `${scoreboard.url}/v1/leaderboards/${leaderboard}/players/Player/replay`);
  });
});

// Today's daily run from the menu, steered by drag: the paddle follows the finger's
// movement from where the drag began and stops there.
describe('the daily run, steered by drag', () => {
  const served = servedSite();

  it("plays the day's run and the paddle goes where the drag takes it", async () => {
    const game = await GamePage.open(served.chromium.browser, served.server.url + kTraced);
    try {
      await game.waitFor('the Menu scene', (e) => e.event === 'scene' && e.name === 'Menu');
      await game.nextState();
      await game.tapButton(button('ControlsButton'));
      const playing = game.scene('SampleScene');
      await game.tapButton(button('DailyButton'));
      await playing;
      const first = await game.nextState();
      assert.match(first.daily, /^\d{4}-\d{2}-\d{2}$/, 'the state says which day is played');
      // 180 of the screen's 720 pixels are 2.25 of the field's 9 units; the drag starts
      // well to the left of the paddle.
      const target = first.paddle.x + 2.25;
      await game.press(100, 1000);
      await game.nextState();
      await game.move(280, 1000);
      try {
        await game.waitForNext('the paddle to stop under the drag',
          (e) => isState(e) && e.paddle && Math.abs(e.paddle.x - target) < 0.05 && e.paddle.vx === 0, 10);
      } finally {
        await game.lift();
      }
    } finally {
      await game.page.close();
    }
  });
});

// Windows of every shape: the screen is letterboxed into the canvas and each touch
// lands on the button under the finger.
describe('a canvas of another shape', () => {
  const served = servedSite();

  for (const shape of [
    { name: 'wide', width: 1180, height: 820 },
    { name: 'square', width: 600, height: 600 },
  ]) {
    it(`takes taps on every menu button when ${shape.name}`, async () => {
      const game = await GamePage.open(served.chromium.browser, served.server.url + kTraced, {
        width: shape.width,
        height: shape.height,
        deviceScaleFactor: 2,
        isMobile: true,
        hasTouch: true,
      });
      try {
        await game.waitFor('the Menu scene', (e) => e.event === 'scene' && e.name === 'Menu');
        await game.nextState();

        let next = game.scene('SampleScene');
        await game.tapButton(button('PlayButton'));
        await next;
        await backToMenu(game);

        // A page cannot close itself, so its menu offers no Quit.
        const menu = await game.nextState();
        assert.equal(menu.buttons.QuitButton, undefined, `the menu's buttons: ${Object.keys(menu.buttons)}`);

        next = game.waitForNext('a sign-in', (e) => e.event === 'services' && e.what === 'signin');
        await game.tapButton(button('SignInButton'));
        await next;

        next = game.waitForNext('the leaderboard', (e) => e.event === 'services' && e.what === 'display');
        await game.tapButton(button('HighscoresButton'));
        await next;
      } finally {
        await game.page.close();
      }
    });
  }
});

// A browser lets a page start sound only from a gesture: the game makes its AudioContext
// at the player's first touch, not at load, where it would stay mute with a warning.
describe('sound on the page', () => {
  const served = servedSite();

  it('starts at the first touch and not before', async () => {
    const game = await GamePage.open(served.chromium.browser, served.server.url + kTraced);
    try {
      const warnings = [];
      game.page.on('console', (message) => {
        if (/AudioContext/.test(message.text())) warnings.push(message.text());
      });
      await game.page.evaluateOnNewDocument(() => {
        window.audioContexts = [];
        for (const name of ['AudioContext', 'webkitAudioContext']) {
          if (!window[name]) continue;
          window[name] = class extends window[name] {
            constructor(...args) {
              super(...args);
              window.audioContexts.push(this);
            }
          };
        }
      });
      await game.reload();
      await game.waitFor('the Menu scene', (e) => e.event === 'scene' && e.name === 'Menu');
      await game.nextState();
      await game.nextState();
      assert.equal(await game.page.evaluate(() => window.audioContexts.length), 0, 'an AudioContext before any gesture');
      await game.tap(360, 300);  // on the logo, which is no button
      await game.page.waitForFunction(
        () => window.audioContexts.length === 1 && window.audioContexts[0].state === 'running',
        { timeout: 10000 },
      );
      assert.deepEqual(warnings, []);
    } finally {
      await game.page.close();
    }
  });
});

// A first visit on a browser that has never seen the game, then a connection so bad
// that the server answers after 20 s.
describe('a first visit and a bad connection', () => {
  const served = servedSite();
  let game;  // closed with the suite's browser

  it('a first visit fetches each of the game\'s files once and installs the whole offline copy', async () => {
    game = await GamePage.open(served.chromium.browser, served.server.url + kTraced);
    await game.waitFor('the Menu scene', (e) => e.event === 'scene' && e.name === 'Menu');
    await game.page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    await game.page.waitForFunction(
      async () => {
        const names = ['brickfall.js', 'brickfall.wasm', 'brickfall.data', 'brickfall-later.data'].map((file) => `${file}?v=${window.brickfall.version}`);
        return (await Promise.all(names.map((name) => caches.match(name)))).every(Boolean);
      },
      { timeout: 30000, polling: 200 },
    );
    // Every file of the site, the page under either of its names, crossed the network once
    // (the browser may ask again whether its copy is still the file).
    const times = {};
    for (const { path } of served.server.served.filter(({ status }) => status === 200)) {
      const file = path === '/' ? '/index.html' : path;
      times[file] = (times[file] || 0) + 1;
    }
    const files = readdirSync(site, { recursive: true }).filter((file) => !statSync(join(site, file)).isDirectory());
    for (const file of files.map((name) => '/' + name))
      assert.equal(times[file], 1, `${file} was sent ${times[file] || 0} times: ${JSON.stringify(served.server.served)}`);
    const missing = await game.page.evaluate(async () => {
      const names = ['./', 'index.html', `page.js?v=${window.brickfall.version}`, 'manifest.webmanifest', 'icons/icon-192.png', 'icons/icon-512.png'];
      const found = await Promise.all(names.map((name) => caches.match(name)));
      return names.filter((_, i) => !found[i]);
    });
    assert.deepEqual(missing, [], 'the offline copy holds the page and its small files');
  });

  it('with the copy installed, a server answering after 20 s still shows the game at once', async () => {
    served.server.delay = 20000;
    try {
      await game.reload();
      await game.waitFor('the Menu scene', (e) => e.event === 'scene' && e.name === 'Menu', { seconds: 10 });
    } finally {
      served.server.delay = 0;
    }
  });
});

// What the first frame does not need, the ads' pictures and the sounds, comes in a
// download of its own after it. Held back past the first ad's due time, the ad waits for
// its picture and loads once it is in, and the session's replay plays it in the same
// frame on the desktop game.
describe('the download after the first frame', () => {
  const served = servedSite();

  it('is asked for after the first frame, and an ad due before it is in waits for its picture', async () => {
    const held = [];
    const query = '?record&scene=SampleScene&seed=9&trace&trace-frames';
    const game = await GamePage.open(served.chromium.browser, served.server.url + query, kPhone, async (page) => {
      await page.setRequestInterception(true);
      page.on('request', (request) => (request.url().includes('brickfall-later.data') ? held.push(request) : request.continue()));
    });
    const work = mkdtempSync(join(tmpdir(), 'brickfall-later-'));
    try {
      const due = await game.waitFor('the ad asked for', (e) => e.event === 'ad' && e.what === 'load');
      await game.waitFor('a second past its due time', (e) => isState(e) && e.t > due.event.t + 2.5, { from: due.index });
      assert.equal(held.length, 1, 'the download after the first frame was asked for');
      const outcome = (e) => e.event === 'ad' && (e.what === 'loaded' || e.what === 'failed');
      assert.equal(game.events.find(outcome), undefined, 'the ad came out before its picture was in');

      await held[0].continue();
      const loaded = (await game.waitFor('the ad, its picture in', outcome, { from: due.index })).event;
      assert.equal(loaded.what, 'loaded');
      const { allArrived, askedAt, firstFrameAt } = await game.page.evaluate(() => ({
        allArrived: window.brickfall.module.arriving.allArrived(),
        askedAt: performance.getEntriesByType('resource').find((r) => r.name.includes('brickfall-later.data')).startTime,
        firstFrameAt: window.brickfall.timing.firstFrameAt,
      }));
      assert.ok(allArrived);
      assert.ok(askedAt >= firstFrameAt, `asked for at ${askedAt} ms, before the first frame at ${firstFrameAt} ms`);

      const replayText = await game.page.evaluate(() => new Promise((resolve) => {
        window.brickfall.module.saveReplay = resolve;
        window.brickfall.module._brickfall_save_replay();
      }));
      const replay = join(work, 'session.replay');
      writeFileSync(replay, replayText);
      const trace = join(work, 'replayed.jsonl');
      await promisify(execFile)(desktopGame, ['--headless', '--script', replay, '--trace', trace]);
      const replayed = readFileSync(trace, 'utf8').trim().split('\n').map((line) => JSON.parse(line)).find(outcome);
      assert.deepEqual({ frame: replayed.frame, what: replayed.what }, { frame: loaded.frame, what: 'loaded' });
    } finally {
      await game.page.close();
      rmSync(work, { recursive: true, force: true });
    }
  });
});

// Full screen is a button of the game's HUD, above the bricks, at every phone's shape:
// a tap near it goes full screen and launches nothing, and no page button covers the game.
describe('the full-screen button', () => {
  const served = servedSite();

  for (const phone of [
    { name: '390x844', width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    { name: '360x640', width: 360, height: 640, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  ]) {
    it(`switches full screen on and off from the HUD at ${phone.name}`, async () => {
      const game = await GamePage.open(served.chromium.browser, served.server.url + '?scene=SampleScene&seed=3&trace&trace-frames', phone);
      try {
        await settledState(game, await game.waitFor('the playing scene', (e) => e.event === 'scene' && e.name === 'SampleScene'));
        const [x, y, width, height] = playingButton('FullScreenButton');
        const [r, g, b] = meanColor(await game.pixels(x + width / 2 - 10, y + height / 2 - 10, 20, 20));
        assert.ok(r < 120 && g < 120 && b > 50, `the button's dark panel is drawn, got ${r},${g},${b}`);
        const shots = join(site, '..', 'screenshots');
        mkdirSync(shots, { recursive: true });
        await game.page.screenshot({ path: join(shots, `phone-fullscreen-button-${phone.name}.png`) });
        assert.deepEqual(await overTheField(game), [], 'nothing of the page lies over the field');

        const centre = await game.toPage(x + width / 2, y + height / 2);
        for (const [dx, dy, fullscreen] of [[20, 14, true], [14, 20, false]]) {
          await game.touch('touchStart', [{ x: centre.x + dx, y: centre.y + dy, id: 1, radiusX: 4, radiusY: 4, force: 1 }]);
          await game.nextState();
          await game.lift();
          await game.page.waitForFunction((on) => (document.fullscreenElement !== null) === on, { timeout: 10000 }, fullscreen);
          const state = await game.nextState();
          assert.equal(speed(state.ball), 0, `the tap ${dx},${dy} off the centre launched the ball`);
          assert.ok(!state.paused, 'the game is not paused');
        }
      } finally {
        await game.page.close();
      }
    });
  }
});

// A phone in the hand: two thumbs, a thumb that lands near the II button, the page left
// and back in one go, and the phone turned on its side.
describe('a phone in the hand', () => {
  const served = servedSite();
  const phones = [
    { name: '390x844', width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    { name: '360x640', width: 360, height: 640, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  ];
  const shots = join(site, '..', 'screenshots');

  const playing = async (viewport) => {
    const game = await GamePage.open(served.chromium.browser, served.server.url + '?scene=SampleScene&seed=3&trace&trace-frames', viewport);
    await settledState(game, await game.waitFor('the playing scene', (e) => e.event === 'scene' && e.name === 'SampleScene'));
    return game;
  };
  const paused = (game) => game.waitForNext('the pause screen', (e) => isState(e) && e.paused && e.buttons.ResumePlayButton);
  const resume = async (game) => {
    await game.tapButton(playingButton('ResumePlayButton'));
    await game.waitForNext('the game going on', (e) => isState(e) && !e.paused, 10);
  };

  for (const phone of phones) {
    it(`takes a tap 20 CSS px off the II button's centre as a pause, and launches nothing, at ${phone.name}`, async () => {
      const game = await playing(phone);
      try {
        const [x, y, width, height] = playingButton('PauseButton');
        const centre = await game.toPage(x + width / 2, y + height / 2);
        if (phone.name === '390x844') {
          // The area that takes the tap, outlined over the screen for a look.
          mkdirSync(shots, { recursive: true });
          const hit = scene('SampleScene').objects.find((o) => o.name === 'PauseButton').button.hitRect;
          const from = await game.toPage(hit[0], hit[1]);
          await game.page.evaluate((box) => {
            const outline = Object.assign(document.createElement('div'), { id: 'hit-outline' });
            Object.assign(outline.style, { position: 'absolute', border: '2px solid #ff4d7e', boxSizing: 'border-box', pointerEvents: 'none', ...box });
            document.body.appendChild(outline);
          }, { left: `${from.x}px`, top: `${from.y}px`, width: `${hit[2] * from.scale}px`, height: `${hit[3] * from.scale}px` });
          await game.page.screenshot({ path: join(shots, 'pause-hit-area-390x844.png') });
          await game.page.evaluate(() => document.getElementById('hit-outline').remove());
        }
        for (const [dx, dy] of [[-20, 0], [0, 20], [-14, 14]]) {
          const pause = paused(game);
          await game.touch('touchStart', [{ x: centre.x + dx, y: centre.y + dy, id: 1, radiusX: 4, radiusY: 4, force: 1 }]);
          await game.nextState();
          await game.lift();
          const { event } = await pause;
          assert.equal(speed(event.ball), 0, `the tap ${dx},${dy} off the centre launched the ball`);
          await resume(game);
        }
      } finally {
        await game.page.close();
      }
    });
  }

  it('steers with the second thumb as soon as the first lifts', async () => {
    const game = await playing(phones[0]);
    try {
      await game.tap(360, 700);
      await game.waitForNext('the ball in flight', (e) => isState(e) && e.ball && speed(e.ball) > 1, 10);
      const left = await game.toPage(120, 1000);
      const right = await game.toPage(600, 1000);
      const finger = (at, id) => ({ x: at.x, y: at.y, id, radiusX: 4, radiusY: 4, force: 1 });
      await game.touch('touchStart', [finger(left, 1)]);
      await game.touch('touchStart', [finger(left, 1), finger(right, 2)]);
      const before = (await game.nextState()).paddle.x;
      await game.touch('touchEnd', [finger(left, 1)]);  // the points that lift
      try {
        await game.waitForNext('the paddle going right', (e) => isState(e) && e.paddle && e.paddle.x > before + 1, 10);
      } finally {
        await game.lift();
      }
    } finally {
      await game.page.close();
    }
  });

  it('pauses when the page is left and back with no frame between (blur, hidden, focus, visible)', async () => {
    const game = await playing(phones[0]);
    try {
      await game.tap(360, 700);
      await game.waitForNext('the ball in flight', (e) => isState(e) && e.ball && speed(e.ball) > 1, 10);
      const pause = paused(game);
      await game.page.evaluate(() => {
        const hidden = (value) => {
          Object.defineProperty(document, 'hidden', { configurable: true, get: () => value });
          Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (value ? 'hidden' : 'visible') });
          document.dispatchEvent(new Event('visibilitychange'));
        };
        window.dispatchEvent(new FocusEvent('blur'));
        hidden(true);
        window.dispatchEvent(new FocusEvent('focus'));
        hidden(false);
      });
      await pause;
    } finally {
      await game.page.close();
    }
  });

  it('on its side pauses and asks for the phone upright; upright again, the pause screen waits', async () => {
    const game = await playing(phones[0]);
    try {
      await game.tap(360, 700);
      await game.waitForNext('the ball in flight', (e) => isState(e) && e.ball && speed(e.ball) > 1, 10);
      const pause = paused(game);
      await game.page.setViewport({ ...phones[0], width: phones[0].height, height: phones[0].width });
      await pause;
      await game.page.waitForSelector('#portrait:not([hidden])', { timeout: 10000 });
      mkdirSync(shots, { recursive: true });
      await game.page.screenshot({ path: join(shots, 'landscape-844x390.png') });
      await game.page.setViewport(phones[0]);
      await game.page.waitForSelector('#portrait[hidden]', { timeout: 10000 });
      const state = await game.nextState();
      assert.ok(state.paused && state.buttons.ResumePlayButton, 'upright, the game waits on the pause screen');
      await game.page.screenshot({ path: join(shots, 'portrait-paused-390x844.png') });
      assert.deepEqual(await overTheField(game), [], 'nothing of the page lies over the field');
    } finally {
      await game.page.close();
    }
  });
});

// What a player sees when the game cannot run: a message, never a black screen.
describe('a page that cannot start the game', () => {
  const served = servedSite();

  const failure = async (page) => {
    await page.waitForSelector('#failure:not([hidden])', { timeout: 30000 });
    return page.$eval('#failure-text', (p) => p.textContent);
  };

  it('says so when the data cannot be downloaded', async () => {
    const page = await served.chromium.browser.newPage();
    try {
      await page.setRequestInterception(true);
      page.on('request', (request) => (request.url().includes('brickfall.data') ? request.abort() : request.continue()));
      await page.goto(served.server.url, { waitUntil: 'load' });
      assert.match(await failure(page), /could not be downloaded/);
    } finally {
      await page.close();
    }
  });

  it('says so when the browser has no WebAssembly', async () => {
    const page = await served.chromium.browser.newPage();
    try {
      await page.evaluateOnNewDocument(() => {
        delete window.WebAssembly;
      });
      await page.goto(served.server.url, { waitUntil: 'load' });
      assert.match(await failure(page), /cannot run WebAssembly/);
    } finally {
      await page.close();
    }
  });
});

// Three balls lost from the playing scene: each launched straight up, the paddle held at
// the left wall. The game-over state.
const loseThreeBalls = async (game) => {
  await settledState(game, await game.waitFor('the playing scene', (e) => e.event === 'scene' && e.name === 'SampleScene'));
  for (let ball = 1; ; ++ball) {
    const lost = game.scene(ball < 3 ? 'Continue' : 'GameOver', 60);
    await game.tap(360, 640);
    await game.press(40, 900);
    let next;
    try {
      next = await lost;
    } finally {
      await game.lift();
    }
    if (ball === 3) return settledState(game, next);
    await settledState(game, await game.waitFor('the field again', (e) => e.event === 'scene' && e.name === 'SampleScene', { from: next.index }));
  }
};

// The watching bar along the bottom of the screen (720 x 1280): its buttons' centres.
const kWatchBar = { speed4: [351, 1249], leave: [645, 1249] };

// A link to a run on the scoreboard (?watch=URL) opens it on the page, which plays it
// to the score its row shows; Leave comes back to the menu.
describe('a run watched from a link', () => {
  const served = servedSite();
  let scoreboard;
  let row;

  before(async () => {
    for (const program of [desktopGame, scoreboardServer])
      assert.ok(existsSync(program), `${program} is missing: build the desktop version first (make build)`);
    scoreboard = await startScoreboard(scoreboardServer);
    // Ann's game, played on the desktop build and sent to the scoreboard as it ends.
    const prefs = mkdtempSync(join(tmpdir(), 'brickfall-ann-'));
    try {
      const script = new URL('../fixtures/server/lose_three_balls.txt', import.meta.url).pathname;
      await promisify(execFile)(desktopGame, ['--headless', '--scene', 'SampleScene', '--seed', '9', '--script', script,
        '--prefs', join(prefs, 'settings.json'), '--scoreboard', scoreboard.url], { env: { ...process.env, USER: 'ann' } });
    } finally {
      rmSync(prefs, { recursive: true, force: true });
    }
    const board = await (await fetch(`${scoreboard.url}/v1/leaderboards/${leaderboard}`)).json();
    row = board.scores.find((r) => r.player === 'ann');
    assert.ok(row && row.score > 0, `ann's game is on the board: ${JSON.stringify(board)} ${scoreboard.log()}`);
  });
  after(async () => {
    await scoreboard?.stop();
  });

  it('plays the run to the score its row shows, under the bar, and Leave goes to the menu', async () => {
    const run = `${scoreboard.url}/v1/leaderboards/${leaderboard}/players/ann/replay`;
    const game = await GamePage.open(served.chromium.browser, `${served.server.url}?watch=${encodeURIComponent(run)}&trace&trace-frames`);
    try {
      const { event: watching } = await game.waitFor('the run playing',
        (e) => isState(e) && e.watching && (e.watching.refused || e.scene === 'SampleScene'), { seconds: 60 });
      assert.equal(watching.watching.refused, undefined);
      assert.equal(watching.watching.run, run);
      const shots = join(site, '..', 'screenshots');
      mkdirSync(shots, { recursive: true });
      await game.page.screenshot({ path: join(shots, 'watching-390x844.png') });
      // The controls go after a few seconds without a touch; a first tap brings them back.
      await game.tap(360, 640);
      await game.tap(...kWatchBar.speed4);
      await game.waitForNext('4x', (e) => isState(e) && e.watching && e.watching.speed === 4, 10);
      const { event: watched } = await game.waitFor('the end of the run', (e) => e.event === 'watched', { seconds: 180 });
      assert.equal(watched.score, row.score, "the run ends with its row's score");
      await game.tap(...kWatchBar.leave);
      const { event: back } = await game.waitForNext('the menu again', (e) => isState(e) && !e.watching, 10);
      assert.equal(back.scene, 'Menu');
    } finally {
      await game.page.close();
    }
  });
});

// The end screen of a daily game shares its line through the Web Share API, and through
// the clipboard where the browser has none.
describe('Share on the page', () => {
  const served = servedSite();

  it('hands the line to the share sheet, else to the clipboard', async () => {
    const game = await GamePage.open(served.chromium.browser, `${served.server.url}?daily&trace&trace-frames`);
    try {
      // Both ways out stubbed before the page's own scripts run, from a reload on.
      await game.page.evaluateOnNewDocument(() => {
        window.shared = [];
        navigator.share = (data) => {
          window.shared.push({ by: 'share', text: data.text });
          return Promise.resolve();
        };
        Object.defineProperty(navigator, 'clipboard', {
          configurable: true,
          value: { writeText: (text) => (window.shared.push({ by: 'clipboard', text }), Promise.resolve()) },
        });
      });
      await game.reload();
      const over = await loseThreeBalls(game);
      const line = new RegExp(`^Brickfall daily ${over.daily}: level 1, [0-9 ]+ points$`);
      const share = buttonIn(scene('GameOver'))('ShareButton');
      const sharedBy = async (by) => {
        await game.tapButton(share);
        await game.page.waitForFunction((how) => window.shared.some((s) => s.by === how), { timeout: 10000 }, by);
        return game.page.evaluate((how) => window.shared.find((s) => s.by === how).text, by);
      };
      assert.match(await sharedBy('share'), line);
      await game.page.evaluate(() => {
        navigator.share = undefined;
      });
      assert.match(await sharedBy('clipboard'), line);
    } finally {
      await game.page.close();
    }
  });
});
