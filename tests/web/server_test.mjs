// scripts/serve-web.py, the server behind `make serve` and the browser
// tests: it answers the page's four files and nothing else of the folder it
// serves, whatever the request looks like, and keeps serving after bad ones.
//
//   node --test tests/web/server_test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { serve } from './support.mjs';

const kScript = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'serve-web.py');

// A build folder as CMake leaves it: the page's files among others, and a
// file beside the folder that a traversal would reach.
function makeBuildFolder() {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvalene-serve-'));
  const folder = path.join(top, 'build-web');
  fs.mkdirSync(path.join(folder, 'CMakeFiles'), { recursive: true });
  const files = {
    'index.html': '<!doctype html><title>page</title>',
    'quorvalene.js': 'var script = 1;',
    'quorvalene.wasm': Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]),
    'CMakeCache.txt': 'CMAKE_CACHEFILE_DIR:INTERNAL=secret\n',
    'build.ninja': 'rule cc\n',
    'CMakeFiles/rules.ninja': 'rule link\n',
  };
  for (const [name, body] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), body);
  fs.writeFileSync(path.join(top, 'outside.txt'), 'outside');
  return { top, folder, files };
}

// One request written as raw bytes (so nothing normalises its path), the
// answer parsed into status, headers and body.
function rawRequest(url, target, method = 'GET') {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname, () => {
      socket.end(`${method} ${target} HTTP/1.0\r\nHost: ${hostname}:${port}\r\n\r\n`);
    });
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      const all = Buffer.concat(chunks);
      const split = all.indexOf('\r\n\r\n');
      const head = all.subarray(0, split).toString('latin1').split('\r\n');
      const status = Number(/^HTTP\/1\.[01] (\d{3})/.exec(head[0])?.[1]);
      const headers = Object.fromEntries(head.slice(1).map((line) => {
        const colon = line.indexOf(':');
        return [line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim()];
      }));
      resolve({ status, headers, body: all.subarray(split + 4) });
    });
  });
}

describe('serve-web.py', () => {
  let fixture;
  let server;
  before(async () => {
    fixture = makeBuildFolder();
    server = await serve(fixture.folder);
  });
  after(async () => {
    await server.close();
    fs.rmSync(fixture.top, { recursive: true, force: true });
  });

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
      const answer = await rawRequest(server.url, target);
      assert.equal(answer.status, 200);
      assert.equal(answer.headers['content-type'], type);
      assert.equal(answer.headers['cache-control'], 'no-store');
      assert.deepEqual(answer.body, Buffer.from(fixture.files[file]));
      assert.equal(answer.headers['cross-origin-opener-policy'], undefined, 'isolation headers without --isolated');
    });
  }

  test('HEAD gives the headers and no body', async () => {
    const answer = await rawRequest(server.url, '/quorvalene.wasm', 'HEAD');
    assert.equal(answer.status, 200);
    assert.equal(answer.headers['content-length'], String(fixture.files['quorvalene.wasm'].length));
    assert.equal(answer.body.length, 0);
  });

  // Everything else of the build folder, listings, traversals out of it
  // and escapes that do not decode.
  const refused = [
    '/CMakeCache.txt', '/build.ninja', '/CMakeFiles/', '/CMakeFiles', '/CMakeFiles/rules.ninja',
    '/../outside.txt', '/%2e%2e/outside.txt', '/%2E%2E%2Foutside.txt', '/..%2foutside.txt',
    '/index.html/../CMakeCache.txt', '/./index.html', '/index.html//', '//CMakeCache.txt', '/%69ndex.html', '/index.html%00',
    '/%', '/%zz', '/%e0%a4%a', '/quorvalene.js/', '/QUORVALENE.JS', '/nothing-here', '*',
  ];
  for (const target of refused) {
    test(`refuses ${target} with 404 and an empty body`, async () => {
      const answer = await rawRequest(server.url, target);
      assert.equal(answer.status, 404);
      assert.equal(answer.body.length, 0);
    });
  }

  test('keeps serving after bad requests', async () => {
    const broken = ['GET /% HTTP/1.0', 'GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.0', 'NONSENSE', 'GET'];
    for (const line of broken) {
      const { hostname, port } = new URL(server.url);
      await new Promise((resolve) => {
        const socket = net.connect(Number(port), hostname, () => socket.end(`${line}\r\n\r\n`));
        socket.on('close', resolve);
        socket.on('error', resolve);
        socket.resume();
      });
    }
    assert.equal(server.process.exitCode, null, 'the server stopped');
    const answer = await rawRequest(server.url, '/quorvalene.js');
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.body, Buffer.from(fixture.files['quorvalene.js']));
  });
});

describe('serve-web.py --isolated', () => {
  test('sends the cross-origin isolation headers with the page', async () => {
    const fixture = makeBuildFolder();
    const server = await serve(fixture.folder, { isolated: true });
    try {
      for (const target of ['/', '/quorvalene.wasm']) {
        const answer = await rawRequest(server.url, target);
        assert.equal(answer.status, 200);
        assert.equal(answer.headers['cross-origin-opener-policy'], 'same-origin');
        assert.equal(answer.headers['cross-origin-embedder-policy'], 'require-corp');
      }
    } finally {
      await server.close();
      fs.rmSync(fixture.top, { recursive: true, force: true });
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
    assert.match(result.stdout, /serve-web\.py \[--isolated\] \[DIR\]/);
  });

  for (const [what, args, message] of [
    ['a folder without index.html', [os.tmpdir() + '/quorvalene-no-such-folder'], /no index\.html in/],
    ['an unknown option', ['--port=80'], /bad argument '--port=80'/],
    ['two folders', ['a', 'b'], /bad argument 'b'/],
  ]) {
    test(`exits 2 with one line for ${what}`, () => {
      const result = run(args);
      assert.equal(result.status, 2);
      assert.match(result.stderr, message);
      assert.equal(result.stderr.trim().split('\n').length, 1);
    });
  }
});
