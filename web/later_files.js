// Runs inside the game's module before main(). What the first frame does not need (the
// ads' pictures and the sounds) comes in a download of its own after that frame
// (page.js). Until it is in, each of its files stands empty at its place, so the game
// finds every file from the start; it asks whether one has arrived before reading it
// (web_main.cpp). A scripted run, which plays straight through in main(), has the
// download handed over before it starts. (No destructuring here: emscripten's own
// minifier cannot read it.)
Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
  const files = Module.laterFiles || [];  // [path, bytes], in the download's order
  const waiting = new Set();
  Module.arriving = {
    arrived: (path) => !waiting.has(path),
    allArrived: () => waiting.size === 0,
    // Puts the download's bytes into their files; false when it is not this build's.
    arrive: (bytes) => {
      const expected = files.reduce((sum, file) => sum + file[1], 0);
      if (bytes.length !== expected) return false;
      let offset = 0;
      for (const file of files) {
        FS.writeFile(file[0], bytes.subarray(offset, offset + file[1]));
        offset += file[1];
        waiting.delete(file[0]);
      }
      return true;
    },
  };
  for (const file of files) {
    FS.mkdirTree(file[0].slice(0, file[0].lastIndexOf('/')));
    FS.writeFile(file[0], new Uint8Array(0));
    waiting.add(file[0]);
  }
  if (Module.laterBytes && !Module.arriving.arrive(Module.laterBytes)) {
    throw new Error('brickfall-later.data is not this build\'s');
  }
});
