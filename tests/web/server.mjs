// A static file server for the built site on 127.0.0.1 and a free port, as any plain
// web server would serve it. stop() cuts the network for the offline check; `served`
// lists every answer (path, bytes and status: 304 when the browser's copy, named by its
// ETag, is still the file), and `delay` makes every answer that late, as a bad connection
// does. With `gzip` it compresses what it sends, as a production server does, for
// figures of the bytes on the wire.
import { createHash } from 'node:crypto';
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
      const content = await readFile(file);
      const tag = `"${createHash('sha256').update(content).digest('hex').slice(0, 16)}"`;
      if (request.headers['if-none-match'] === tag) {
        response.writeHead(304, { ETag: tag, 'Cache-Control': 'no-cache' }).end();
        site.served.push({ path, bytes: 0, status: 304 });
        return;
      }
      const compress = gzip && /\bgzip\b/.test(request.headers['accept-encoding'] || '') && extname(file) !== '.png';
      const body = compress ? gzipSync(content, { level: 9 }) : content;
      response.writeHead(200, {
        'Content-Type': types[extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
        ETag: tag,
        ...(compress ? { 'Content-Encoding': 'gzip' } : {}),
      });
      response.end(body);
      site.served.push({ path, bytes: body.length, status: 200 });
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
