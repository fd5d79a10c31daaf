// A static file server for the built site on 127.0.0.1 and a free port, as any plain
// web server would serve it. stop() cuts the network for the offline check; `served`
// lists every file sent (path and bytes), and `delay` makes every answer that late, as a
// bad connection does. With `gzip` it compresses what it sends, as a production server
// does, for figures of the bytes on the wire.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { gzipSync } from 'node:zlib';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};

export async function serve(root, { gzip = false } = {}) {
  const sockets = new Set();
  const site = { served: [], delay: 0 };
  const server = createServer(async (request, response) => {
    if (site.delay) await new Promise((resolve) => setTimeout(resolve, site.delay));
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(normalize(root))) {
      response.writeHead(403).end();
      return;
    }
    try {
      const compress = gzip && /\bgzip\b/.test(request.headers['accept-encoding'] || '') && extname(file) !== '.png';
      const body = compress ? gzipSync(await readFile(file), { level: 9 }) : await readFile(file);
      response.writeHead(200, {
        'Content-Type': types[extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
        ...(compress ? { 'Content-Encoding': 'gzip' } : {}),
      });
      response.end(body);
      site.served.push({ path, bytes: body.length });
    } catch {
      response.writeHead(404).end();
    }
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return Object.assign(site, {
    url: `http://127.0.0.1:${server.address().port}/`,
    stop: () =>
      new Promise((resolve) => {
        server.close(resolve);
        for (const socket of sockets) socket.destroy();
      }),
  });
}
