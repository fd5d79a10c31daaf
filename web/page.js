// Loads Brickfall into the page: downloads its code and data with a progress bar, hands
// them to the game's module, and shows a clear message instead of a black screen when
// the browser cannot run it or a download fails. The query string becomes the game's
// command line: ?trace writes the trace to the console, ?seed=3 is --seed 3, and so on;
// ?record is the page's own: a corner button saves the session's replay as a file
// (?record=NAME names the file).
'use strict';
(() => {
  const version = '@VERSION@';
  const downloads = @DOWNLOADS@;  // file name -> bytes, filled in by the site build
  // What brickfall-later.data holds, [path, bytes] in its order: the files the first
  // frame does not need, downloaded after it (later_files.js).
  const laterFiles = @LATER_FILES@;

  const loading = document.getElementById('loading');
  const progress = document.getElementById('progress');
  const status = document.getElementById('status');
  const canvas = document.getElementById('canvas');
  let failed = false;

  const fail = (message) => {
    if (failed) return;
    failed = true;
    console.error('brickfall: ' + message);
    loading.hidden = true;
    document.getElementById('failure-text').textContent = message;
    document.getElementById('failure').hidden = false;
  };
  document.getElementById('retry').addEventListener('click', () => location.reload());

  // Frames are timed in the page, for the benchmark: when the downloads were in, when the
  // game's code was ready to run, when the first frame ran, and how long each of the
  // latest took.
  const timing = { downloadedAt: null, instantiatedAt: null, firstFrameAt: null, frameMs: [], started: 0 };
  const kKeptFrames = 1200;

  const query = new URLSearchParams(location.search);
  const commandLine = () => {
    const args = [];
    for (const [key, value] of query) {
      if (key === 'record') continue;
      args.push('--' + key);
      if (value !== '') args.push(value);
      else if (key === 'trace') args.push('-');
    }
    return args;
  };

  // A first visit's downloads go into the offline copy as they are: the service worker
  // does not fetch them a second time (sw.js). A copy that cannot be stored (private
  // mode, no room) leaves the game to the network next time.
  // `byWorker`: the worker served the download, and stored it.
  const keepInOfflineCopy = (url, response, bytes, byWorker) => {
    if (!window.caches || byWorker) return;
    const copy = new Response(bytes, { headers: { 'Content-Type': response.headers.get('Content-Type') || '' } });
    caches.open('brickfall-' + version)
      .then((cache) => cache.put(url, copy))
      .catch((error) => console.warn('brickfall: ' + url + ' is not in the offline copy: ' + error));
  };

  // The offline copy is set up once the game runs: its install would otherwise share a
  // slow link with the game's own downloads.
  const registerWorker = () => {
    if (!('serviceWorker' in navigator)) return;
    navigator.serviceWorker.register('sw.js').catch((error) => console.warn('brickfall: no offline copy: ' + error));
  };

  // Reads a file in chunks so the bar moves as bytes arrive; `reading` may hand part of
  // the body elsewhere and give back what the page reads.
  const fetchWithProgress = async (file, onBytes, reading = (body) => body) => {
    const url = file + '?v=' + version;
    const byWorker = Boolean(navigator.serviceWorker && navigator.serviceWorker.controller);
    const response = await fetch(url);
    if (!response.ok) throw new Error(file + ': HTTP ' + response.status);
    if (!response.body) return new Uint8Array(await response.arrayBuffer());
    const reader = reading(response.body).getReader();
    const chunks = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      length += value.length;
      onBytes(value.length);
    }
    const bytes = new Uint8Array(length);
    let offset = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, offset);
      offset += chunk.length;
    }
    keepInOfflineCopy(url, response, bytes, byWorker);
    return bytes;
  };

  // What the first frame does not need comes after it, so it never shares the link with
  // the first frame's downloads. Until it is in, the game plays without sound and an ad
  // that comes due waits for its picture; a download that fails is tried again.
  const fetchLaterFiles = async (module) => {
    for (let wait = 1000; ; wait = Math.min(2 * wait, 30000)) {
      let bytes;
      try {
        bytes = await fetchWithProgress('brickfall-later.data', () => {});
      } catch (error) {
        console.warn('brickfall: no sounds or ads yet (' + error.message + '); trying again');
        await new Promise((resolve) => setTimeout(resolve, wait));
        continue;
      }
      if (!module.arriving.arrive(bytes)) console.error('brickfall: brickfall-later.data is not this build\'s');
      return;
    }
  };

  // The game is 9:16 upright; in full screen the browser may hold the phone that way.
  const lockPortrait = () => {
    if (screen.orientation && screen.orientation.lock) screen.orientation.lock('portrait').catch(() => {});
  };

  // Full screen is the game's own button, in its HUD: the game asks the page whether the
  // browser allows it and to switch (the page's corner may have no room for a button).
  const fullscreen = (() => {
    const root = document.documentElement;
    const request = root.requestFullscreen || root.webkitRequestFullscreen;
    const exit = document.exitFullscreen || document.webkitExitFullscreen;
    const enabled = Boolean(request && exit && (document.fullscreenEnabled || document.webkitFullscreenEnabled));
    const warn = (error) => console.warn('brickfall: no full screen: ' + error);
    return {
      available: () => enabled,
      toggle: () => {
        if (document.fullscreenElement || document.webkitFullscreenElement) {
          Promise.resolve(exit.call(document)).catch(warn);
          return;
        }
        Promise.resolve(request.call(root, { navigationUI: 'hide' })).then(lockPortrait, warn);
        canvas.focus();
      },
    };
  })();

  // The page's corner buttons sit beside the game, in its letterbox, never over the field:
  // where the screen leaves no room around the game they are not shown.
  const kScreenWidth = 720;
  const kScreenHeight = 1280;
  const kCornerRoom = 44 + 2 * 8;
  const placeCornerButtons = () => {
    const box = canvas.getBoundingClientRect();
    const scale = Math.min(box.width / kScreenWidth, box.height / kScreenHeight);
    const below = (box.height - kScreenHeight * scale) / 2;
    const beside = (box.width - kScreenWidth * scale) / 2;
    const room = below >= kCornerRoom || beside >= kCornerRoom;
    for (const button of document.querySelectorAll('.corner')) button.classList.toggle('no-room', !room);
  };

  // A phone on its side would show the game as a thin strip: the page asks for it upright.
  // Any rotation pauses the game as leaving the page does: SDL hears the page's blur and
  // focus, and the two in one frame still pause.
  const setUpPortrait = () => {
    const sideways = matchMedia('(orientation: landscape) and (pointer: coarse) and (max-height: 600px)');
    const notice = document.getElementById('portrait');
    const update = () => {
      notice.hidden = !sideways.matches;
      placeCornerButtons();
    };
    matchMedia('(orientation: portrait)').addEventListener('change', () => {
      update();
      window.dispatchEvent(new FocusEvent('blur'));
      window.dispatchEvent(new FocusEvent('focus'));
    });
    sideways.addEventListener('change', update);
    window.addEventListener('resize', placeCornerButtons);
    update();
  };

  // The game records every session; with ?record a tap on the corner button downloads
  // the replay so far, which `brickfall --headless --script FILE` plays again.
  const setUpReplay = (module) => {
    if (!query.has('record')) return;
    const button = document.getElementById('replay');
    module.saveReplay = (text) => {
      const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
      link.download = query.get('record') || 'brickfall-' + stamp + '.replay';
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    };
    button.addEventListener('click', () => {
      module._brickfall_save_replay();
      canvas.focus();
    });
    button.hidden = false;
  };

  const start = async () => {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      fail('This browser cannot run WebAssembly, which Brickfall needs. Try an up-to-date Chrome, Firefox or Safari.');
      return;
    }
    const total = Object.values(downloads).reduce((sum, bytes) => sum + bytes, 0);
    let received = 0;
    const onBytes = (bytes) => {
      received += bytes;
      const share = Math.min(1, received / total);
      progress.style.width = (share * 100).toFixed(1) + '%';
      status.textContent = 'Loading ' + Math.round(share * 100) + '%';
    };
    // The game's code is asked for with its data, all at once, and runs from the bytes
    // downloaded. The browser compiles the WebAssembly as it arrives, which on a slow
    // phone is seconds the first frame does not wait; the script runs as soon as it and
    // the data are in, so that its own start (the browser storage, the files) is done
    // while the WebAssembly still arrives.
    let compiled = null;
    const compileAsItArrives = (body) => {
      if (!WebAssembly.compileStreaming) return body;
      const [toCompiler, toPage] = body.tee();
      compiled = WebAssembly.compileStreaming(new Response(toCompiler, { headers: { 'Content-Type': 'application/wasm' } }));
      return toPage;
    };
    // A scripted run plays straight through before its first frame: it has everything at once.
    const scripted = query.has('script');
    const failedDownload = (error) =>
      fail('The game could not be downloaded (' + error.message + '). Check the connection and try again.');
    const wasm = fetchWithProgress('brickfall.wasm', onBytes, compileAsItArrives);
    const firstNeeds = [
      fetchWithProgress('brickfall.js', onBytes),
      fetchWithProgress('brickfall.data', onBytes),
      scripted ? fetchWithProgress('brickfall-later.data', onBytes) : null,
    ];
    Promise.all([wasm, ...firstNeeds]).then(() => {
      timing.downloadedAt = performance.now();
      status.textContent = 'Starting';
    }, failedDownload);
    let code, data, laterBytes;
    try {
      [code, data, laterBytes] = await Promise.all(firstNeeds);
    } catch (error) {
      failedDownload(error);
      return;
    }

    window.Module = {
      arguments: commandLine(),
      canvas,
      fullscreen,
      instantiateWasm: (imports, receive) => {
        wasm.then((bytes) => compiled || WebAssembly.compile(bytes))
          .then((module) => WebAssembly.instantiate(module, imports).then((instance) => {
            timing.instantiatedAt = performance.now();
            receive(instance, module);
          }))
          .catch((error) => fail('The game could not start (' + error.message + '). Try again.'));
        return {};
      },
      getPreloadedPackage: () => data.buffer,
      laterFiles,
      laterBytes,
      locateFile: (path) => path + '?v=' + version,
      print: (line) => console.log(line),
      printErr: (line) => console.warn(line),
      onAbort: (what) => fail('The game stopped unexpectedly (' + what + '). Try again.'),
      fail: (what) => fail('The game stopped: ' + what),
      preMainLoop: () => {
        timing.started = performance.now();
      },
      postMainLoop: () => {
        const now = performance.now();
        if (timing.firstFrameAt === null) {
          timing.firstFrameAt = now;
          loading.hidden = true;
          canvas.focus();
          setUpReplay(window.Module);
          registerWorker();
          if (!scripted) fetchLaterFiles(window.Module);
        }
        timing.frameMs.push(now - timing.started);
        if (timing.frameMs.length > kKeptFrames) timing.frameMs.shift();
      },
    };
    window.brickfall = { version, timing, module: window.Module };
    const script = document.createElement('script');
    script.src = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    script.onerror = () => fail('The game could not be downloaded. Check the connection and try again.');
    document.body.appendChild(script);
  };

  // No long-press menu or double-tap zoom over the game.
  for (const type of ['contextmenu', 'dblclick', 'gesturestart']) {
    document.addEventListener(type, (event) => event.preventDefault(), { passive: false });
  }
  window.addEventListener('error', (event) => {
    if (!window.brickfall || window.brickfall.timing.firstFrameAt === null) fail('The game could not start: ' + event.message);
  });
  setUpPortrait();
  start();
})();
