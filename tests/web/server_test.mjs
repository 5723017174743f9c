// scripts/serve-web.py, the server behind `make serve` and the browser
// tests: it answers the page's four files and nothing else of the folder it
// serves, whatever the request looks like; compresses and revalidates them;
// and holds under clients that send too much, too slowly, too many at once or
// hang up.
//
//   node --test tests/web/server_test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { serve } from './server_process.mjs';

const kScript = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'serve-web.py');

// A build folder as CMake leaves it: the page's files among others, and a
// file beside the folder that a traversal would reach. The page and script
// compress well; the WebAssembly file is too small to gain from it.
function makeBuildFolder(extra = {}) {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvalene-serve-'));
  const folder = path.join(top, 'build-web');
  fs.mkdirSync(path.join(folder, 'CMakeFiles'), { recursive: true });
  const files = {
    'index.html': '<!doctype html><title>page</title>\n' + '<p>a line of the page</p>\n'.repeat(200),
    'quorvalene.js': 'var script = 1;\n'.repeat(500),
    'quorvalene.wasm': Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]),
    'CMakeCache.txt': 'CMAKE_CACHEFILE_DIR:INTERNAL=secret\n',
    'build.ninja': 'rule cc\n',
    'CMakeFiles/rules.ninja': 'rule link\n',
    ...extra,
  };
  for (const [name, body] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), body);
  fs.writeFileSync(path.join(top, 'outside.txt'), 'outside');
  return { top, folder, files, remove: () => fs.rmSync(top, { recursive: true, force: true }) };
}

// A build folder of its own making served for the tests of one describe:
// `server` (url, stderr(), process) and `fixture` (folder, files) are there
// from its before() on.
function servedFolder(args, extra = {}) {
  let fixture = null;
  let server = null;
  before(async () => {
    fixture = makeBuildFolder(extra);
    server = await serve(fixture.folder, { args });
  });
  after(async () => {
    await server?.close();
    fixture?.remove();
  });
  return {
    server: { get url() { return server.url; }, stderr: () => server.stderr(), get process() { return server.process; } },
    fixture: { get folder() { return fixture.folder; }, get files() { return fixture.files; } },
  };
}

function address(url) {
  const { hostname, port } = new URL(url);
  return { host: hostname, port: Number(port) };
}

function connect(url) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(address(url), () => resolve(socket));
    socket.once('error', reject);
  });
}

// A request as text, so nothing normalises its path or its headers.
function request(method, target, headers = {}, version = 'HTTP/1.1') {
  const lines = [`${method} ${target} ${version}`, 'Host: 127.0.0.1', ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`)];
  return lines.join('\r\n') + '\r\n\r\n';
}

// The answers in `all`, in order, each body as long as its Content-Length
// says (none for HEAD and 304), so a wrong length shows in the next answer.
function parseAnswers(all, methods) {
  const answers = [];
  let at = 0;
  for (const method of methods) {
    const split = all.indexOf('\r\n\r\n', at);
    assert.notEqual(split, -1, `answer ${answers.length + 1} of ${methods.length} is missing`);
    const head = all.subarray(at, split).toString('latin1').split('\r\n');
    const status = Number(/^HTTP\/1\.1 (\d{3}) /.exec(head[0])?.[1]);
    const headers = Object.fromEntries(head.slice(1).map((line) => {
      const colon = line.indexOf(':');
      return [line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim()];
    }));
    const length = method === 'HEAD' || status === 304 ? 0 : Number(headers['content-length']);
    assert.ok(Number.isInteger(length), `answer ${answers.length + 1} has no Content-Length`);
    const body = all.subarray(split + 4, split + 4 + length);
    assert.equal(body.length, length, `answer ${answers.length + 1}'s body is cut short`);
    answers.push({ status, headers, body });
    at = split + 4 + length;
  }
  assert.equal(all.length, at, 'bytes after the last answer');
  return answers;
}

// Sends `text`, half-closes, and reads everything until the server closes.
async function exchange(url, text, methods = ['GET']) {
  const socket = await connect(url);
  const chunks = [];
  const closed = new Promise((resolve, reject) => {
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('end', resolve);
  });
  socket.end(text);
  await closed;
  socket.destroy();
  return parseAnswers(Buffer.concat(chunks), methods);
}

const get = async (url, target, headers = {}, method = 'GET') =>
  (await exchange(url, request(method, target, headers), [method]))[0];

// Resolves with the milliseconds until the server closed `socket` and what it
// sent, or with null when it is still open after `limit` ms.
function closedWithin(socket, limit) {
  const start = performance.now();
  const chunks = [];
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), limit);
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.once('close', () => {
      clearTimeout(timer);
      resolve({ ms: performance.now() - start, data: Buffer.concat(chunks) });
    });
    socket.on('error', () => {});
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('serve-web.py', () => {
  const { server, fixture } = servedFolder(['--quiet']);

  test('binds 127.0.0.1 and prints the address', () => {
    assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  });

  const pageFiles = [
    ['/', 'index.html', 'text/html; charset=utf-8'],
    ['/index.html', 'index.html', 'text/html; charset=utf-8'],
    ['/index.html?present=webgl', 'index.html', 'text/html; charset=utf-8'],
    ['/quorvalene.js', 'quorvalene.js', 'text/javascript'],
    ['/quorvalene.wasm', 'quorvalene.wasm', 'application/wasm'],
  ];
  for (const [target, file, type] of pageFiles) {
    test(`answers ${target} with ${file}`, async () => {
      const answer = await get(server.url, target);
      assert.equal(answer.status, 200);
      assert.equal(answer.headers['content-type'], type);
      // Kept, but asked again each time: a rebuilt file is fetched anew.
      assert.equal(answer.headers['cache-control'], 'no-cache');
      assert.deepEqual(answer.body, Buffer.from(fixture.files[file]));
      assert.equal(answer.headers['cross-origin-opener-policy'], undefined, 'isolation headers without --isolated');
    });
  }

  // Everything else of the build folder, listings, traversals out of it
  // and escapes that do not decode.
  const refused = [
    '/CMakeCache.txt', '/build.ninja', '/CMakeFiles/', '/CMakeFiles', '/CMakeFiles/rules.ninja',
    '/../outside.txt', '/%2e%2e/outside.txt', '/%2E%2E%2Foutside.txt', '/..%2foutside.txt',
    '/index.html/../CMakeCache.txt', '/./index.html', '/index.html//', '//CMakeCache.txt', '/%69ndex.html', '/index.html%00',
    '/%', '/%zz', '/%e0%a4%a', '/quorvalene.js/', '/QUORVALENE.JS', '/nothing-here', '*',
    'http://127.0.0.1/CMakeCache.txt',
  ];
  for (const target of refused) {
    test(`refuses ${target} with 404 and an empty body`, async () => {
      for (const encoding of [undefined, 'gzip']) {
        const answer = await get(server.url, target, encoding ? { 'Accept-Encoding': encoding } : {});
        assert.equal(answer.status, 404);
        assert.equal(answer.body.length, 0);
      }
    });
  }

  test('keeps serving after bad requests', async () => {
    const broken = ['GET /% HTTP/1.0', 'GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.0', 'NONSENSE', 'GET'];
    for (const line of broken) {
      await new Promise((resolve) => {
        const socket = net.connect(address(server.url), () => socket.end(`${line}\r\n\r\n`));
        socket.on('close', resolve);
        socket.on('error', resolve);
        socket.resume();
      });
    }
    assert.equal(server.process.exitCode, null, 'the server stopped');
    const answer = await get(server.url, '/quorvalene.js');
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body, Buffer.from(fixture.files['quorvalene.js']));
  });

  // What Accept-Encoding asks for, and what comes back.
  const negotiation = [
    ['no Accept-Encoding', undefined, 'identity'],
    ['an empty one', '', 'identity'],
    ['gzip', 'gzip', 'gzip'],
    ['a browser\'s list', 'gzip, deflate, br, zstd', 'gzip'],
    ['x-gzip', 'x-gzip', 'gzip'],
    ['gzip with a q and odd case', 'GZip;Q=0.5', 'gzip'],
    ['*', '*', 'gzip'],
    ['only other codings', 'br, deflate', 'identity'],
    ['gzip;q=0', 'gzip;q=0', 'identity'],
    ['gzip;q=0.000 among others', 'br, gzip;q=0.000, deflate', 'identity'],
    ['gzip refused before *', 'gzip;q=0, *', 'identity'],
    ['identity preferred', 'gzip;q=0.5, identity', 'identity'],
    ['identity alone', 'identity', 'identity'],
    ['a malformed q', 'gzip;q=x', 'identity'],
  ];
  for (const [what, acceptEncoding, expected] of negotiation) {
    test(`compression: ${what} gives ${expected}`, async () => {
      for (const [target, file] of [['/', 'index.html'], ['/quorvalene.js', 'quorvalene.js']]) {
        const headers = acceptEncoding === undefined ? {} : { 'Accept-Encoding': acceptEncoding };
        const answer = await get(server.url, target, headers);
        assert.equal(answer.status, 200);
        assert.equal(answer.headers.vary, 'Accept-Encoding');
        assert.equal(answer.headers['content-encoding'], expected === 'gzip' ? 'gzip' : undefined);
        const body = expected === 'gzip' ? zlib.gunzipSync(answer.body) : answer.body;
        assert.deepEqual(body, Buffer.from(fixture.files[file]));
        if (expected === 'gzip') assert.ok(answer.body.length < body.length / 4, 'not compressed');
      }
    });
  }

  test('compression: a file that gzip would not shrink goes as it is', async () => {
    const answer = await get(server.url, '/quorvalene.wasm', { 'Accept-Encoding': 'gzip' });
    assert.equal(answer.headers['content-encoding'], undefined);
    assert.deepEqual(answer.body, fixture.files['quorvalene.wasm']);
  });

  test('HEAD gives the same headers as GET and no body', async () => {
    for (const [target, headers] of [['/quorvalene.wasm', {}], ['/quorvalene.js', {}],
      ['/quorvalene.js', { 'Accept-Encoding': 'gzip' }], ['/nothing-here', {}]]) {
      const full = await get(server.url, target, headers);
      const head = await get(server.url, target, headers, 'HEAD');
      assert.equal(head.status, full.status);
      assert.equal(head.body.length, 0);
      for (const name of ['content-length', 'content-type', 'content-encoding', 'etag', 'last-modified', 'vary']) {
        assert.equal(head.headers[name], full.headers[name], `${target} ${name}`);
      }
      assert.equal(head.headers['content-length'], String(full.body.length));
    }
  });

  test('several requests on one connection, pipelined, each with its own length', async () => {
    const text = request('GET', '/', { 'Accept-Encoding': 'gzip' }) + request('HEAD', '/quorvalene.js') +
      request('GET', '/nothing-here') + request('GET', '/quorvalene.js') +
      request('GET', '/quorvalene.wasm', { Connection: 'close' }) + request('GET', '/');
    const answers = await exchange(server.url, text, ['GET', 'HEAD', 'GET', 'GET', 'GET']);
    assert.deepEqual(answers.map((answer) => answer.status), [200, 200, 404, 200, 200]);
    assert.deepEqual(zlib.gunzipSync(answers[0].body), Buffer.from(fixture.files['index.html']));
    assert.deepEqual(answers[3].body, Buffer.from(fixture.files['quorvalene.js']));
    assert.deepEqual(answers[4].body, fixture.files['quorvalene.wasm']);
    assert.equal(answers[4].headers.connection, 'close');
  });

  // HTTP/1.0 connections are not kept (h11 keeps only HTTP/1.1 ones), even
  // when the request asks: each gets one answer and the close.
  test('HTTP/1.0 closes after its answer, whatever it asks', async () => {
    for (const headers of [{}, { Connection: 'keep-alive' }]) {
      const answers = await exchange(server.url, request('GET', '/', headers, 'HTTP/1.0') + request('GET', '/quorvalene.js'));
      assert.equal(answers[0].status, 200);
      assert.equal(answers[0].headers.connection, 'close');
      assert.deepEqual(answers[0].body, Buffer.from(fixture.files['index.html']));
    }
  });

  test('an HTTP/1.1 request without Host is 400 and closes; with it, 200', async () => {
    const [refused] = await exchange(server.url, 'GET / HTTP/1.1\r\n\r\n' + request('GET', '/'));
    assert.equal(refused.status, 400);
    assert.equal(refused.headers.connection, 'close');
    assert.equal((await get(server.url, '/')).status, 200);
  });
});

describe('serve-web.py validators', () => {
  const { server, fixture } = servedFolder(['--quiet']);

  const identity = {};
  const gzipped = { 'Accept-Encoding': 'gzip' };

  test('a strong ETag for each body, another for the gzip one, and Last-Modified', async () => {
    const plain = await get(server.url, '/quorvalene.js', identity);
    const packed = await get(server.url, '/quorvalene.js', gzipped);
    for (const answer of [plain, packed]) {
      assert.match(answer.headers.etag, /^"[^"]+"$/);
      assert.equal(answer.headers['last-modified'], new Date(
        Math.floor(fs.statSync(path.join(fixture.folder, 'quorvalene.js')).mtimeMs / 1000) * 1000).toUTCString());
    }
    assert.notEqual(plain.headers.etag, packed.headers.etag);
    assert.notEqual(plain.headers.etag, (await get(server.url, '/', identity)).headers.etag);
    assert.equal((await get(server.url, '/quorvalene.js', identity)).headers.etag, plain.headers.etag);
  });

  // [what, request headers given the 200's ETag and Last-Modified, status]
  const conditions = [
    ['If-None-Match with its ETag', (tag) => ({ 'If-None-Match': tag }), 304],
    ['If-None-Match listing it among others', (tag) => ({ 'If-None-Match': `"other", ${tag}` }), 304],
    ['If-None-Match with it weak', (tag) => ({ 'If-None-Match': `W/${tag}` }), 304],
    ['If-None-Match: *', () => ({ 'If-None-Match': '*' }), 304],
    ['If-None-Match with another ETag', () => ({ 'If-None-Match': '"other"' }), 200],
    ['If-None-Match with the tag unquoted', (tag) => ({ 'If-None-Match': tag.slice(1, -1) }), 200],
    ['If-Modified-Since its Last-Modified', (_, date) => ({ 'If-Modified-Since': date }), 304],
    ['If-Modified-Since later', (_, date) => ({ 'If-Modified-Since': new Date(Date.parse(date) + 60e3).toUTCString() }), 304],
    ['If-Modified-Since a second before', (_, date) => ({ 'If-Modified-Since': new Date(Date.parse(date) - 1e3).toUTCString() }), 200],
    ['If-Modified-Since not a date', () => ({ 'If-Modified-Since': 'yesterday' }), 200],
    // Dates that cannot be read are ignored: the file comes whole.
    ['If-Modified-Since with a year of 99999999999', () => ({ 'If-Modified-Since': 'Sat, 02 Jan 99999999999 00:00:00 GMT' }), 200],
    ['If-Modified-Since with an hour of 999999999999', () => ({ 'If-Modified-Since': 'Sat, 02 Jan 2027 999999999999:00:00 GMT' }), 200],
    ['If-Modified-Since with a zone of +99999999999999', () => ({ 'If-Modified-Since': 'Sat, 02 Jan 2027 00:00:00 +99999999999999' }), 200],
    ['If-None-Match that fails beside If-Modified-Since that holds', (_, date) =>
      ({ 'If-None-Match': '"other"', 'If-Modified-Since': date }), 200],
  ];
  for (const [what, condition, status] of conditions) {
    test(`${what} gives ${status}`, async () => {
      for (const [target, file, encoding] of [['/quorvalene.js', 'quorvalene.js', identity],
        ['/quorvalene.js', 'quorvalene.js', gzipped], ['/', 'index.html', gzipped]]) {
        const first = await get(server.url, target, encoding);
        const headers = { ...encoding, ...condition(first.headers.etag, first.headers['last-modified']) };
        for (const method of ['GET', 'HEAD']) {
          const again = await get(server.url, target, headers, method);
          assert.equal(again.status, status, `${method} ${target} ${JSON.stringify(headers)}`);
          assert.equal(again.headers.etag, first.headers.etag);
          assert.equal(again.headers['cache-control'], 'no-cache');
          assert.equal(again.headers.vary, 'Accept-Encoding');
          if (status === 304) {
            assert.equal(again.body.length, 0);
          } else if (method === 'GET') {
            const body = encoding === gzipped ? zlib.gunzipSync(again.body) : again.body;
            assert.deepEqual(body, Buffer.from(fixture.files[file]));
          }
        }
      }
    });
  }

  test('the gzip ETag does not validate the identity body, nor the other way', async () => {
    const plain = await get(server.url, '/quorvalene.js', identity);
    const packed = await get(server.url, '/quorvalene.js', gzipped);
    assert.equal((await get(server.url, '/quorvalene.js', { 'If-None-Match': packed.headers.etag })).status, 200);
    assert.equal((await get(server.url, '/quorvalene.js', { ...gzipped, 'If-None-Match': plain.headers.etag })).status, 200);
  });

  test('a rebuilt file is served at once with a new ETag and Last-Modified', async () => {
    const file = path.join(fixture.folder, 'quorvalene.js');
    // Times in the past: Last-Modified is never later than the answer's Date.
    const now = Math.floor(Date.now() / 1000);
    fs.utimesSync(file, now, now - 100);
    for (const [encoding, mtime] of [[identity, now - 60], [gzipped, now - 30]]) {
      const before = await get(server.url, '/quorvalene.js', encoding);
      const content = 'var script = 2;\n'.repeat(500) + crypto.randomBytes(4).toString('hex');
      fs.writeFileSync(file, content);
      fs.utimesSync(file, now, mtime);
      const headers = { ...encoding, 'If-None-Match': before.headers.etag };
      const after = await get(server.url, '/quorvalene.js', headers);
      assert.equal(after.status, 200);
      assert.notEqual(after.headers.etag, before.headers.etag);
      assert.notEqual(after.headers['last-modified'], before.headers['last-modified']);
      const body = encoding === gzipped ? zlib.gunzipSync(after.body) : after.body;
      assert.equal(body.toString(), content);
      const since = await get(server.url, '/quorvalene.js', { ...encoding, 'If-Modified-Since': before.headers['last-modified'] });
      assert.equal(since.status, 200);
      assert.equal((await get(server.url, '/quorvalene.js', { ...encoding, 'If-None-Match': after.headers.etag })).status, 304);
    }
  });

  test('a file that goes away is 404 until it is back', async () => {
    const file = path.join(fixture.folder, 'quorvalene.wasm');
    fs.renameSync(file, file + '.aside');
    try {
      assert.equal((await get(server.url, '/quorvalene.wasm')).status, 404);
    } finally {
      fs.renameSync(file + '.aside', file);
    }
    assert.deepEqual((await get(server.url, '/quorvalene.wasm')).body, fixture.files['quorvalene.wasm']);
  });
});

describe('serve-web.py limits', () => {
  const { server, fixture } = servedFolder(['--quiet', '--timeout', '0.5']);

  // Sends `text` (writing it while the server lets it, stopping when it
  // answers or hangs up) and gives back the answer's status and bytes once
  // the server has closed the connection (it fails if it does not).
  async function sendUntilAnswered(text) {
    const socket = await connect(server.url);
    const outcome = closedWithin(socket, 10000);
    let answered = false;
    socket.once('data', () => {
      answered = true;
      socket.end();
    });
    const data = Buffer.from(text);
    for (let at = 0; at < data.length && !answered && !socket.destroyed; at += 65536) {
      if (!socket.write(data.subarray(at, at + 65536))) {
        await Promise.race([new Promise((resolve) => socket.once('drain', resolve)), outcome]);
      }
    }
    const result = await outcome;
    socket.destroy();
    assert.notEqual(result, null, 'the server kept the connection open');
    const status = Number(/^HTTP\/1\.1 (\d{3}) /.exec(result.data.toString('latin1'))?.[1]);
    return { status, data: result.data };
  }

  const header = (name, bytes) => `${name}: ${'a'.repeat(bytes)}`;
  const tooMuch = [
    ['a request line over 8 KiB', `GET /${'a'.repeat(9000)} HTTP/1.1\r\n\r\n`, 414],
    ['a header line over 8 KiB', `GET / HTTP/1.1\r\n${header('X-Long', 9000)}\r\n\r\n`, 431],
    ['a head over 32 KiB in lines of 4 KiB', `GET / HTTP/1.1\r\n${Array.from({ length: 9 }, (_, i) => header(`X-${i}`, 4000)).join('\r\n')}\r\n\r\n`, 431],
    ['65 header fields', `GET / HTTP/1.1\r\n${Array.from({ length: 65 }, (_, i) => `X-${i}: 1`).join('\r\n')}\r\n\r\n`, 431],
    ['6.4 MB of headers', `GET / HTTP/1.1\r\n${Array.from({ length: 100 }, (_, i) => header(`X-${i}`, 64000)).join('\r\n')}\r\n\r\n`, 431],
    ['a header without a colon', 'GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n', 400],
    ['a space before the colon', 'GET / HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n', 400],
    ['a folded header line', 'GET / HTTP/1.1\r\nX-A: 1\r\n  continued\r\n\r\n', 400],
    ['no version', 'GET /\r\n\r\n', 400],
    ['two spaces', 'GET  / HTTP/1.1\r\n\r\n', 400],
    ['HTTP/2.0', 'GET / HTTP/2.0\r\n\r\n', 505],
  ];
  for (const [what, text, status] of tooMuch) {
    test(`${what}: ${status}, the connection closed, and the server still serves`, async () => {
      const answer = await sendUntilAnswered(text);
      assert.equal(answer.status, status);
      assert.match(answer.data.toString('latin1'), /\r\nConnection: close\r\n/);
      const next = await get(server.url, '/quorvalene.js');
      assert.equal(next.status, 200);
    });
  }

  // Host is one of the fields.
  const withFields = (count) => request('GET', '/quorvalene.js',
    Object.fromEntries(Array.from({ length: count - 1 }, (_, i) => [`X-${i}`, '1'])));
  for (const [count, status] of [[63, 200], [64, 200], [65, 431]]) {
    test(`${count} header fields: ${status}`, async () => {
      assert.equal((await sendUntilAnswered(withFields(count))).status, status);
    });
  }

  test('just under the limits is answered', async () => {
    const headers = Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`X-${i}`, 'a'.repeat(400)]));
    headers['X-Long'] = 'a'.repeat(8000);
    const answer = await get(server.url, '/quorvalene.js', headers);
    assert.equal(answer.status, 200);
  });

  test('another method is 405 with Allow, and the connection serves on', async () => {
    const answers = await exchange(server.url, request('OPTIONS', '/') + request('GET', '/quorvalene.js'), ['OPTIONS', 'GET']);
    assert.equal(answers[0].status, 405);
    assert.equal(answers[0].headers.allow, 'GET, HEAD');
    assert.equal(answers[1].status, 200);
  });

  test('a request with a body is answered and the connection closed', async () => {
    const answers = await exchange(server.url, 'POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello' + request('GET', '/'), ['POST']);
    assert.equal(answers[0].status, 405);
    assert.equal(answers[0].headers.connection, 'close');
  });

  // The timeout is 0.5 s: each client is dropped after it (not before) and
  // well within 3 s, however it keeps the connection busy.
  const slowClients = [
    ['a client that sends nothing', async () => {}],
    ['one that sends half a request line', async (socket) => socket.write('GET /quorv')],
    ['one that trickles its header line a byte each 100 ms', async (socket, open) => {
      socket.write('GET / HTTP/1.1\r\nX-Slow: ');
      for (let i = 0; i < 30 && open(); i++) {
        socket.write('a');
        await sleep(100);
      }
    }],
    ['one that sends a header line each 100 ms', async (socket, open) => {
      socket.write('GET / HTTP/1.1\r\n');
      for (let i = 0; i < 30 && open(); i++) {
        socket.write(`X-${i}: a\r\n`);
        await sleep(100);
      }
    }],
    ['one idle after an answer', async (socket) => {
      socket.write(request('GET', '/quorvalene.wasm'));
    }],
  ];
  for (const [what, behave] of slowClients) {
    test(`${what} is dropped after the timeout`, async () => {
      const socket = await connect(server.url);
      const closed = closedWithin(socket, 3000);
      let open = true;
      closed.then(() => { open = false; });
      await behave(socket, () => open);
      const result = await closed;
      socket.destroy();
      assert.notEqual(result, null, 'still connected after 3 s');
      assert.ok(result.ms >= 400, `dropped after ${result.ms} ms`);
    });
  }

  test('a client that asks within the timeout is answered', async () => {
    const socket = await connect(server.url);
    const closed = closedWithin(socket, 3000);
    socket.write('GET /quorvalene.js HT');
    await sleep(250);
    socket.write('TP/1.1\r\nHost: 127.0.0.1\r\n');
    await sleep(150);
    socket.write('Connection: close\r\n\r\n');
    const result = await closed;
    assert.notEqual(result, null);
    const [answer] = parseAnswers(result.data, ['GET']);
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body, Buffer.from(fixture.files['quorvalene.js']));
  });
});

describe('serve-web.py connection cap', () => {
  const { server, fixture } = servedFolder(['--quiet', '--max-connections', '2', '--timeout', '20']);

  function answerOf(socket, limit = 10000) {
    return closedWithin(socket, limit).then((result) => (result === null ? null : parseAnswers(result.data, ['GET'])[0]));
  }

  // A client that pipelines far more answers than the socket buffers hold
  // and does not read them keeps its connection busy.
  async function busyConnection() {
    const socket = await connect(server.url);
    socket.on('error', () => {});
    socket.pause();
    socket.write(request('GET', '/index.html').repeat(20000));
    return socket;
  }

  test('the third connection waits while two are busy answering, then is answered when one ends', async () => {
    const busy = [await busyConnection(), await busyConnection()];
    const third = await connect(server.url);
    try {
      await sleep(200);   // both wait on full socket buffers by now
      const thirdAnswer = answerOf(third);
      third.write(request('GET', '/quorvalene.js', { Connection: 'close' }));
      const early = await Promise.race([thirdAnswer, sleep(500).then(() => 'waiting')]);
      assert.equal(early, 'waiting', 'the third connection was served beside two busy ones');
      busy[0].destroy();
      const answer = await thirdAnswer;
      assert.notEqual(answer, null, 'the third connection was never served');
      assert.deepEqual(answer.body, Buffer.from(fixture.files['quorvalene.js']));
    } finally {
      for (const socket of [...busy, third]) socket.destroy();
    }
    assert.equal((await get(server.url, '/')).status, 200);
  });

  test('a connection idle between requests makes room at the cap', async () => {
    const idle = await connect(server.url);
    const idleClosed = closedWithin(idle, 5000);
    const firstAnswer = new Promise((resolve) => idle.once('data', resolve));
    idle.write(request('GET', '/quorvalene.js'));
    await firstAnswer;
    await sleep(100);   // waiting for its next request by now
    const silent = await connect(server.url);
    silent.write('GET / HTTP/1.1\r\n');
    const third = await connect(server.url);
    const thirdAnswer = answerOf(third);
    third.write(request('GET', '/quorvalene.wasm', { Connection: 'close' }));
    const answer = await thirdAnswer;
    assert.notEqual(answer, null, 'not served while a connection sat idle');
    assert.equal(answer.status, 200);
    assert.notEqual(await idleClosed, null, 'the idle connection was kept');
    for (const socket of [idle, silent, third]) socket.destroy();
  });

  test('at the cap, the unfinished head quiet longest makes room, and the other is answered', async () => {
    const older = await connect(server.url);
    const olderClosed = closedWithin(older, 5000);
    older.write('GET / HTTP/1.1\r\n');
    await sleep(100);
    const newer = await connect(server.url);
    newer.write('GET /quorvalene.js HTTP/1.1\r\n');
    await sleep(100);
    const third = await connect(server.url);
    try {
      const thirdAnswer = answerOf(third);
      third.write(request('GET', '/', { Connection: 'close' }));
      assert.equal((await thirdAnswer)?.status, 200, 'the newcomer was not served');
      const dropped = await olderClosed;
      assert.notEqual(dropped, null, 'the quietest connection was kept');
      assert.equal(dropped.data.length, 0, 'it was answered');
      const newerAnswer = answerOf(newer);
      newer.write('Host: 127.0.0.1\r\nConnection: close\r\n\r\n');
      const answer = await newerAnswer;
      assert.deepEqual(answer?.body, Buffer.from(fixture.files['quorvalene.js']));
    } finally {
      for (const socket of [older, newer, third]) socket.destroy();
    }
  });
});

// One client holding many slow connections (slowloris) must not keep a
// second one out: the slow ones make room for it.
describe('serve-web.py under many slow connections', () => {
  const { server, fixture } = servedFolder(['--quiet', '--max-connections', '16', '--timeout', '10']);

  test('a second client is answered at once while one holds 200 unfinished heads', async () => {
    const slow = [];
    try {
      for (let i = 0; i < 200; i++) {
        const socket = await connect(server.url);
        socket.on('error', () => {});
        socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow-${i}: `);
        slow.push(socket);
      }
      await sleep(200);
      const answer = await Promise.race([get(server.url, '/quorvalene.js'), sleep(2000).then(() => null)]);
      assert.notEqual(answer, null, 'the second client was not answered within 2 s');
      assert.equal(answer.status, 200);
      assert.deepEqual(answer.body, Buffer.from(fixture.files['quorvalene.js']));
    } finally {
      for (const socket of slow) socket.destroy();
    }
  });
});

// With one slot, what a client does with it shows in whether the next is served.
describe('serve-web.py with one slot', () => {
  const { server } = servedFolder(['--max-connections', '1', '--timeout', '0.5']);

  test('a client that pipelines many requests and stops reading is dropped by the timeout and frees its slot', async () => {
    const from = server.stderr().length;
    const piper = await connect(server.url);
    piper.on('error', () => {});
    piper.pause();
    // Far more answers than the socket buffers hold.
    piper.write(request('GET', '/index.html').repeat(20000));
    try {
      await sleep(100);
      const answer = await Promise.race([get(server.url, '/quorvalene.js'), sleep(5000).then(() => null)]);
      assert.notEqual(answer, null, `the slot was not freed:\n${server.stderr().slice(from, from + 2000)}`);
      assert.equal(answer.status, 200);
      assert.match(server.stderr().slice(from), /"GET \/index\.html HTTP\/1\.1" 200 - \d+, dropped: its answer not read for 0\.5 s\n/);
    } finally {
      piper.destroy();
    }
  });
});

describe('serve-web.py with a large file', () => {
  // Large and incompressible: an answer is still going out while the client
  // dawdles or hangs up.
  const { server, fixture } = servedFolder(['--timeout', '1'], { 'quorvalene.wasm': crypto.randomBytes(16 << 20) });

  // Resolves once the server's log has a line matching `pattern` and has
  // stopped growing, with the log since `from`; null after 5 s.
  async function logSettled(from, pattern) {
    let log = null;
    for (let i = 0; i < 50; i++) {
      await sleep(100);
      const now = server.stderr().slice(from);
      if (now === log && pattern.test(now)) return now;
      log = now;
    }
    return null;
  }

  test('arrives whole when read slowly, and the connection serves on', async () => {
    const socket = await connect(server.url);
    const closed = closedWithin(socket, 10000);
    socket.pause();
    socket.write(request('GET', '/quorvalene.wasm', { 'Accept-Encoding': 'gzip' }) +
      request('GET', '/quorvalene.wasm', { Connection: 'close' }));
    await sleep(300);
    socket.resume();
    const result = await closed;
    assert.notEqual(result, null);
    const answers = parseAnswers(result.data, ['GET', 'GET']);
    for (const answer of answers) assert.ok(answer.body.equals(fixture.files['quorvalene.wasm']), 'the body differs');
  });

  test('a client that stops reading its answer is dropped after the timeout', async () => {
    const from = server.stderr().length;
    const socket = await connect(server.url);
    socket.on('error', () => {});
    socket.pause();
    socket.write(request('GET', '/quorvalene.wasm'));
    try {
      const log = await logSettled(from, /, dropped: its answer not read for 1 s\n/);
      assert.notEqual(log, null, `not dropped:\n${server.stderr().slice(from)}`);
    } finally {
      socket.destroy();
    }
    assert.equal((await get(server.url, '/')).status, 200);
  });

  test('clients that hang up early: no traceback, at most one line each', async () => {
    const from = server.stderr().length;
    const hangUps = [
      async (socket) => socket.destroy(),
      async (socket) => socket.resetAndDestroy(),
      async (socket) => { socket.write('GET /quorvalene.js HTTP/1.1\r\nHo'); await sleep(50); socket.destroy(); },
      async (socket) => { socket.write('GET /quorvalene.js HTTP/1.1\r\nHo'); await sleep(50); socket.resetAndDestroy(); },
      async (socket) => { socket.write(request('GET', '/quorvalene.wasm')); socket.resetAndDestroy(); },
      async (socket) => {
        socket.write(request('GET', '/quorvalene.wasm'));
        await new Promise((resolve) => socket.once('data', resolve));
        socket.resetAndDestroy();
      },
      async (socket) => {
        socket.write(request('GET', '/quorvalene.wasm'));
        await new Promise((resolve) => socket.once('data', resolve));
        socket.destroy();
      },
      async (socket) => { socket.write(`GET / HTTP/1.1\r\nX-Long: ${'a'.repeat(40000)}`); socket.resetAndDestroy(); },
    ];
    for (const hangUp of hangUps) {
      const socket = await connect(server.url);
      socket.on('error', () => {});
      await hangUp(socket);
    }
    // The server has seen every hang-up once it answers after them and its
    // log stops growing.
    assert.equal((await get(server.url, '/')).status, 200);
    const log = await logSettled(from, /"GET \/ HTTP\/1\.1" 200/);
    assert.notEqual(log, null);
    assert.doesNotMatch(log, /Traceback|Error|Exception/);
    const lines = log.trim().split('\n');
    for (const line of lines) assert.match(line, /^127\.0\.0\.1:\d+ /);
    // One line for each request and each drop or refusal, at most.
    assert.ok(lines.length <= hangUps.length + 1, `${lines.length} lines:\n${log}`);
    assert.equal(server.process.exitCode, null);
  });
});

describe('serve-web.py --isolated', () => {
  test('sends the cross-origin isolation headers with the page', async () => {
    const fixture = makeBuildFolder();
    const server = await serve(fixture.folder, { isolated: true, args: ['--quiet'] });
    try {
      for (const target of ['/', '/quorvalene.wasm']) {
        const answer = await get(server.url, target);
        assert.equal(answer.status, 200);
        assert.equal(answer.headers['cross-origin-opener-policy'], 'same-origin');
        assert.equal(answer.headers['cross-origin-embedder-policy'], 'require-corp');
      }
    } finally {
      await server.close();
      fixture.remove();
    }
  });
});

describe('serve-web.py command line', () => {
  const run = (args) => {
    try {
      const stdout = execFileSync('python3', [kScript, ...args], { encoding: 'utf8', stdio: 'pipe' });
      return { status: 0, stdout, stderr: '' };
    } catch (error) {
      return { status: error.status, stdout: error.stdout, stderr: error.stderr };
    }
  };

  test('--help prints the usage and exits 0', () => {
    const result = run(['--help']);
    assert.equal(result.status, 0);
    assert.match(result.stdout, /serve-web\.py \[--isolated\]/);
    for (const option of ['--quiet', '--timeout SECONDS', '--max-connections N', 'Exit status']) {
      assert.ok(result.stdout.includes(option), option);
    }
  });

  for (const [what, args, message] of [
    ['a folder without index.html', [os.tmpdir() + '/quorvalene-no-such-folder'], /no index\.html in/],
    ['an unknown option', ['--port=80'], /bad argument '--port=80'/],
    ['two folders', ['a', 'b'], /bad argument 'b'/],
    ['a timeout of 0', ['--timeout', '0'], /bad value '0' for --timeout/],
    ['a timeout that is not a number', ['--timeout=soon'], /bad value 'soon' for --timeout/],
    ['a timeout of nan', ['--timeout=nan'], /bad value 'nan' for --timeout/],
    ['a timeout without its value', ['--timeout'], /--timeout needs a value/],
    ['a cap of 0', ['--max-connections=0'], /bad value '0' for --max-connections/],
    ['a cap of 1.5', ['--max-connections', '1.5'], /bad value '1.5' for --max-connections/],
  ]) {
    test(`exits 2 with one line for ${what}`, () => {
      const result = run(args);
      assert.equal(result.status, 2);
      assert.match(result.stderr, message);
      assert.equal(result.stderr.trim().split('\n').length, 1);
    });
  }
});
