// Runs inside the game's module before main(). The settings file and the leaderboard
// database live under /persist, the game's data folder on the web, which is kept in the
// browser's IndexedDB: it is read back before main() runs, and written through at the
// end of every frame that changed a file in it and whenever the page is hidden, so a
// tab closed right after a level ends loses nothing.
Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
  const root = '/persist';
  FS.mkdir(root);
  FS.mount(IDBFS, {}, root);
  ENV.XDG_DATA_HOME = root;
  // The leaderboard names the local player after $USER; a page has no user name.
  ENV.USER = undefined;

  const storage = (Module.storage = { dirty: false, syncing: false, saves: 0 });
  const inStorage = (path) => typeof path === 'string' && path.startsWith(root + '/');
  const write = FS.write;
  FS.write = (stream, ...rest) => {
    if (inStorage(stream.path)) storage.dirty = true;
    return write(stream, ...rest);
  };
  for (const name of ['rename', 'unlink', 'truncate']) {
    const original = FS[name];
    FS[name] = (path, ...rest) => {
      if (inStorage(path)) storage.dirty = true;
      return original(path, ...rest);
    };
  }

  // One write-through at a time; changes made meanwhile go in the next one.
  const save = () => {
    if (storage.syncing) return;
    storage.dirty = false;
    storage.syncing = true;
    FS.syncfs(false, (error) => {
      storage.syncing = false;
      storage.saves += 1;
      if (error) err('brickfall: saving to the browser storage failed: ' + error);
      if (storage.dirty) save();
    });
  };
  const afterFrame = Module.postMainLoop;
  Module.postMainLoop = () => {
    if (afterFrame) afterFrame();
    if (storage.dirty) save();
  };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') save();
  });
  window.addEventListener('pagehide', save);

  addRunDependency('persist');
  FS.syncfs(true, (error) => {
    if (error) err('brickfall: reading the browser storage failed: ' + error);
    storage.dirty = false;  // what was just read back needs no writing
    removeRunDependency('persist');
  });
});
