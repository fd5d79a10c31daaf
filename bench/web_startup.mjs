// Where a first visit's start-up goes once the code is ready, at 6x CPU throttling: the
// page opened in a browser that has never seen the site (no storage, no caches) under a
// CPU profile, and the CPU time of each step from main() to the end of the first frame,
// read from the profile by the functions that do it. Give it a site whose game keeps its
// function names (bench/web_startup.sh builds one).
//   node bench/web_startup.mjs SITE [RUNS]
import { onFirstVisit } from '../tests/web/harness.mjs';

const site = process.argv[2];
const runs = Number(process.argv[3] || 5);

// Each step is the time spent inside any of its functions (names as the profile gives
// them, matched from their start).
const steps = [
  ['main()', ['callMain']],
  ['  command line', ['parseCommandLine']],
  ['  opening the window', ['SdlBackends::openWindow']],
  ['  config and game', ['App::makeGame']],
  ['  menu scene', ['App::startGame']],
  ['first frame', ['(anonymous namespace)::runOneFrame']],
  ['  sprites', ['engine::sdl::DrawListRenderer::spriteTexture', 'engine::sdl::DrawListRenderer::presized']],
  ['  text', ['engine::sdl::DrawListRenderer::textTexture']],
  ['  leaderboard file', ['gameservices::LeaderboardStore::']],
];

// Milliseconds in each step, from main() to the end of the first frame's task.
function stepTimes(profile) {
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
  const parent = new Map();
  for (const node of profile.nodes) for (const child of node.children || []) parent.set(child, node.id);
  const stacks = new Map();
  const stackOf = (id) => {
    if (!stacks.has(id)) {
      const names = [];
      for (let at = id; at !== undefined; at = parent.get(at)) names.push(nodes.get(at).callFrame.functionName);
      stacks.set(id, names);
    }
    return stacks.get(id);
  };
  let time = profile.startTime;
  const samples = profile.samples.map((id, i) => {
    time += profile.timeDeltas[i];
    return { time, stack: stackOf(id) };
  });
  const within = (sample, names) => sample.stack.some((name) => names.some((wanted) => name.startsWith(wanted)));
  const start = samples.findIndex((s) => within(s, ['callMain']));
  if (start < 0) throw new Error('the profile holds no main(): does the site keep its function names?');
  // The first frame ends where the main loop's first task does: the first gap in it.
  let end = samples.length;
  let lastInLoop = null;
  for (let i = start; i < samples.length; ++i) {
    if (within(samples[i], ['runIter'])) lastInLoop = samples[i].time;
    else if (lastInLoop !== null && samples[i].time - lastInLoop > 5000) {
      end = i;
      break;
    }
  }
  const result = {};
  for (const [step, names] of steps) {
    let micros = 0;
    for (let i = start; i < end - 1; ++i) if (within(samples[i], names)) micros += samples[i + 1].time - samples[i].time;
    result[step] = micros / 1000;
  }
  result['main() to the end of the first frame'] = (samples[end - 1].time - samples[start].time) / 1000;
  return result;
}

const measured = [];
for (let run = 0; run < runs; ++run) {
  await onFirstVisit(site, async (page, session, server) => {
    await session.send('Emulation.setCPUThrottlingRate', { rate: 6 });
    await session.send('Profiler.enable');
    await session.send('Profiler.setSamplingInterval', { interval: 200 });
    await session.send('Profiler.start');
    await page.goto(server.url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.brickfall?.timing.firstFrameAt, { timeout: 120000 });
    const { instantiatedAt, firstFrameAt } = await page.evaluate(() => window.brickfall.timing);
    const { profile } = await session.send('Profiler.stop');
    measured.push({ ...stepTimes(profile), 'code ready to the first frame (page)': firstFrameAt - instantiatedAt });
  });
}

// The machine's other load weighs on every figure at 6x: the median and the least of the runs.
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`web start-up at 6x CPU, ${runs} first visits (CPU profile; ms: median, least)`);
for (const step of Object.keys(measured[0])) {
  const values = measured.map((m) => m[step]);
  console.log(`web: ${step.padEnd(40)} ${median(values).toFixed(0).padStart(6)} ${Math.min(...values).toFixed(0).padStart(6)}`);
}
