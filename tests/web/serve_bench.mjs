// Measures scripts/serve-web.py, the server behind `make serve` (`make
// serve-bench`; figures in docs/web.md):
//
//   - bytes on the wire for a first load of the page in Debian's headless
//     chromium and for a reload, with gzip and with identity (the browser
//     made to send Accept-Encoding: identity), and what each answer was;
//   - the first frame (navigation start to the first present) of a first
//     load and of a reload on emulated Fast 3G (and Slow 3G with --slow-3g;
//     CDP Network.emulateNetworkConditions), gzip against identity;
//   - the server's memory (VmHWM, VmRSS of its process) while CLIENTS
//     connections at once each send up to 6.4 MB of headers, and after;
//   - PARALLEL connections at once each fetching the page: how long the
//     slowest waited for its whole answer, and how many failed;
//   - one client holding SLOW slow connections (Debian's slowhttptest,
//     slow headers, 1000 new connections a second) for ATTACK seconds while
//     a second client asks for the page every 250 ms: how many of its
//     requests were answered within 5 s, and how fast; with --old, the same
//     for an older server script in the same run.
//
//   node serve_bench.mjs --web DIR [--server SCRIPT] [--old SCRIPT] [--loads N] [--clients N]
//                        [--parallel N] [--slow N] [--attack SECONDS] [--slow-3g] [--attack-only]
//
// --server measures another server script started the same way (an earlier
// scripts/serve-web.py, say); --old measures one beside it under slow
// connections; --attack-only leaves out the browser and the other loads.
// Only 127.0.0.1 is sent to; every client stops after its bytes or 60 s, the
// slow client after ATTACK seconds. Exit status: 0 with every figure
// printed, 1 when a measurement failed, 2 for a bad command line.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import * as web from './support.mjs';

const kUsage = 'usage: node serve_bench.mjs --web DIR [--server SCRIPT] [--old SCRIPT] [--loads N] [--clients N] ' +
  '[--parallel N] [--slow N] [--attack SECONDS] [--slow-3g] [--attack-only]';
// Chromium DevTools' "Fast 3G" and "Slow 3G" presets.
const kNetworks = {
  'Fast 3G': { offline: false, latency: 562.5, downloadThroughput: (1.6e6 / 8) * 0.9, uploadThroughput: (750e3 / 8) * 0.9 },
  'Slow 3G': { offline: false, latency: 2000, downloadThroughput: (500e3 / 8) * 0.8, uploadThroughput: (500e3 / 8) * 0.8 },
};
const kClientSeconds = 60;

function parseArgs(argv) {
  const options = { loads: '3', clients: '50', parallel: '500', slow: '3000', attack: '20' };
  const names = ['--web', '--server', '--old', '--loads', '--clients', '--parallel', '--slow', '--attack'];
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--help') {
      console.log(kUsage);
      process.exit(0);
    }
    if (argv[i] === '--slow-3g' || argv[i] === '--attack-only') {
      options[argv[i].slice(2)] = true;
      continue;
    }
    if (!names.includes(argv[i]) || i + 1 >= argv.length) {
      console.error(`serve_bench: bad argument '${argv[i]}'\n${kUsage}`);
      process.exit(2);
    }
    options[argv[i].slice(2)] = argv[++i];
  }
  for (const name of ['loads', 'clients', 'parallel', 'slow', 'attack']) {
    if (!/^[1-9]\d*$/.test(options[name])) {
      console.error(`serve_bench: --${name} needs a positive whole number\n${kUsage}`);
      process.exit(2);
    }
    options[name] = Number(options[name]);
  }
  if (!options.web) {
    console.error(`serve_bench: --web is needed\n${kUsage}`);
    process.exit(2);
  }
  return options;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kb = (bytes) => `${(bytes / 1000).toFixed(1)} KB`;

// One page in a fresh browser context (an empty cache), with its network
// seen through CDP: each finished request's bytes on the wire (headers
// included) and status.
async function freshPage(browser, server, { identity, conditions }) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const errors = web.watchErrors(page);
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  if (identity) await cdp.send('Network.setExtraHTTPHeaders', { headers: { 'Accept-Encoding': 'identity' } });
  if (conditions) await cdp.send('Network.emulateNetworkConditions', conditions);
  let requests = new Map();
  cdp.on('Network.responseReceived', ({ requestId, response }) => {
    requests.set(requestId, {
      url: new URL(response.url).pathname, status: response.status,
      encoding: response.headers['content-encoding'] || response.headers['Content-Encoding'] || 'identity', bytes: 0,
    });
  });
  cdp.on('Network.loadingFinished', ({ requestId, encodedDataLength }) => {
    const entry = requests.get(requestId);
    if (entry) entry.bytes = encodedDataLength;
  });
  // Navigates (or reloads), waits for the first frame and gives back when
  // it came and what went over the network for it.
  const load = async (url) => {
    requests = new Map();
    const logFrom = server.stderr().length;
    if (url) await page.goto(url, { timeout: 120000 });
    else await page.reload({ timeout: 120000 });
    await page.waitForFunction(() => window.Module && Module.stats && Module.stats.presents > 0,
      { timeout: 120000 });
    const firstFrameMs = await page.evaluate(() => Module.stats.firstPresentMs);
    // The last loadingFinished can come just after the frame.
    await new Promise((resolve) => setTimeout(resolve, 200));
    if (errors.length) throw new Error(errors.join('\n'));
    const list = [...requests.values()].filter((r) => r.url !== '/favicon.ico');
    // The browser reports a revalidated answer as the cached 200; the
    // server's log (when it has one) says what it sent.
    const log = server.stderr().slice(logFrom);
    for (const r of list) {
      const sent = new RegExp(`"GET ${r.url.replace(/[.]/g, '\\.')} HTTP/1\\.1" (\\d{3}) (\\S+)`).exec(log);
      if (sent) [r.status, r.encoding] = [Number(sent[1]), sent[2] === '-' ? 'identity' : sent[2]];
    }
    return { firstFrameMs, requests: list, bytes: list.reduce((sum, r) => sum + r.bytes, 0) };
  };
  return { load, close: () => context.close() };
}

const describeRequests = (requests) =>
  requests.map((r) => `${r.url} ${r.status}${r.status === 200 ? ` ${r.encoding}` : ''} ${r.bytes}`).join(', ');

async function wireBytes(browser, server) {
  console.log('\nbytes on the wire (headers included), chromium, no throttling:');
  for (const identity of [false, true]) {
    const page = await freshPage(browser, server, { identity });
    try {
      const first = await page.load(server.url);
      const again = await page.load(null);
      const name = identity ? 'identity' : 'gzip';
      console.log(`  ${name.padEnd(8)} first load ${kb(first.bytes).padStart(9)}  (${describeRequests(first.requests)})`);
      console.log(`  ${''.padEnd(8)} reload     ${kb(again.bytes).padStart(9)}  (${describeRequests(again.requests)})`);
    } finally {
      await page.close();
    }
  }
}

async function throttled(browser, server, loads, network) {
  const conditions = kNetworks[network];
  console.log(`\nfirst frame on emulated ${network} (${conditions.latency} ms, ` +
              `${(conditions.downloadThroughput * 8 / 1e6).toFixed(2)} Mbit/s down), median of ${loads} fresh contexts:`);
  for (const identity of [false, true]) {
    const firsts = [];
    const reloads = [];
    for (let i = 0; i < loads; ++i) {
      const page = await freshPage(browser, server, { identity, conditions });
      try {
        firsts.push((await page.load(server.url)).firstFrameMs);
        reloads.push((await page.load(null)).firstFrameMs);
      } finally {
        await page.close();
      }
    }
    const all = (values) => values.map((v) => v.toFixed(0)).join(', ');
    console.log(`  ${(identity ? 'identity' : 'gzip').padEnd(8)} first load ${median(firsts).toFixed(0).padStart(5)} ms ` +
                `(${all(firsts)}), reload ${median(reloads).toFixed(0).padStart(5)} ms (${all(reloads)})`);
  }
}

function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]) * 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

// One client: connects and writes `chunks` while the server takes them,
// until it answers, closes, or kClientSeconds pass. Resolves with the
// milliseconds to the end and whether an answer came.
function client(url, chunks, { readAll = false } = {}) {
  const { hostname, port } = new URL(url);
  const start = performance.now();
  return new Promise((resolve) => {
    let answered = false;
    let got = 0;
    const socket = net.connect(Number(port), hostname);
    const finish = (error) => {
      clearTimeout(timer);
      socket.destroy();
      resolve({ ms: performance.now() - start, answered, bytes: got, error });
    };
    const timer = setTimeout(() => finish('timed out'), kClientSeconds * 1000);
    socket.on('data', (data) => {
      answered = true;
      got += data.length;
      if (!readAll) finish();
    });
    socket.on('end', () => finish());
    socket.on('error', (error) => finish(answered ? undefined : error.code));
    socket.on('connect', async () => {
      for (const chunk of chunks) {
        if (answered || socket.destroyed) return;
        if (!socket.write(chunk)) await new Promise((r) => { socket.once('drain', r); socket.once('close', r); });
      }
    });
  });
}

async function headerFlood(server, count) {
  const line = Buffer.from(`X-Flood: ${'a'.repeat(64000)}\r\n`);
  const chunks = [Buffer.from('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n'), ...Array(100).fill(line), Buffer.from('\r\n')];
  const sent = chunks.reduce((sum, c) => sum + c.length, 0);
  const pid = server.process.pid;
  const before = memoryOf(pid);
  let highest = before.rss;
  const sampler = setInterval(() => { highest = Math.max(highest, memoryOf(pid).rss); }, 20);
  const results = await Promise.all(Array.from({ length: count }, () => client(server.url, chunks)));
  clearInterval(sampler);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const after = memoryOf(pid);
  const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;
  console.log(`\n${count} clients at once, each sending up to ${mb(sent)} of headers:`);
  console.log(`  server RSS before ${mb(before.rss)}, highest seen ${mb(highest)} (VmHWM ${mb(after.peak)}), ` +
              `1 s after ${mb(after.rss)}; answered ${results.filter((r) => r.answered).length}, ` +
              `slowest ${Math.max(...results.map((r) => r.ms)).toFixed(0)} ms`);
}

async function parallelLoads(server, count) {
  const request = Buffer.from('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n');
  const results = await Promise.all(Array.from({ length: count }, () => client(server.url, [request], { readAll: true })));
  const whole = results.filter((r) => r.answered && !r.error);
  const times = results.map((r) => r.ms);
  console.log(`\n${count} connections at once, each GET / to its end:`);
  console.log(`  answered ${whole.length}, failed ${count - whole.length}` +
              `${count > whole.length ? ` (${[...new Set(results.filter((r) => r.error).map((r) => r.error))].join(', ')})` : ''}; ` +
              `median ${median(times).toFixed(0)} ms, slowest ${Math.max(...times).toFixed(0)} ms`);
}

// One request for the page on a fresh connection: its milliseconds to the
// whole answer, or null when none came within `limit` ms.
function probe(url, limit) {
  const { hostname, port } = new URL(url);
  const start = performance.now();
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), hostname);
    const chunks = [];
    const finish = (ok) => {
      clearTimeout(timer);
      socket.destroy();
      resolve(ok ? performance.now() - start : null);
    };
    const timer = setTimeout(() => finish(false), limit);
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => finish(/^HTTP\/1\.1 200 /.test(Buffer.concat(chunks).toString('latin1'))));
    socket.on('error', () => finish(false));
    socket.on('connect', () => socket.write('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n'));
  });
}

// slowhttptest's CSV: the most connections it held open at once.
function mostHeld(csv) {
  const rows = fs.readFileSync(csv, 'utf8').trim().split('\n').slice(1).map((line) => line.split(',').map(Number));
  return Math.max(0, ...rows.map((row) => row[3]));
}

async function slowAttack(folder, script, name, { slow, attack }) {
  const server = await web.serve(folder, { script, args: ['--quiet'] });
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvalene-slow-'));
  try {
    // slowhttptest needs a descriptor per connection.
    const command = `ulimit -n ${slow + 1024} 2>/dev/null; exec slowhttptest -H -c ${slow} -r 1000 -i 10 ` +
      `-l ${attack} -u ${server.url} -g -o ${out}/slow`;
    const attacker = spawn('sh', ['-c', command], { stdio: ['ignore', 'ignore', 'pipe'] });
    const ended = new Promise((resolve) => attacker.once('exit', resolve));
    let stderr = '';
    attacker.stderr.on('data', (chunk) => { stderr += chunk; });
    // Its connections are all open after slow / 1000 s.
    await new Promise((resolve) => setTimeout(resolve, Math.ceil(slow / 1000) * 1000 + 1000));
    const times = [];
    const until = performance.now() + (attack - Math.ceil(slow / 1000) - 2) * 1000;
    while (performance.now() < until) {
      times.push(await probe(server.url, 5000));
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    const status = await ended;
    if (status !== 0 || !fs.existsSync(`${out}/slow.csv`)) throw new Error(`slowhttptest failed (${status}): ${stderr.trim()}`);
    const answered = times.filter((ms) => ms !== null);
    const worst = times.some((ms) => ms === null) ? '5000+' : Math.max(...answered).toFixed(1);
    console.log(`  ${name.padEnd(24)} answered ${answered.length} of ${times.length} within 5 s` +
                `${answered.length ? `, median ${median(answered).toFixed(1)} ms` : ''}, slowest ${worst} ms; ` +
                `the slow client held up to ${mostHeld(`${out}/slow.csv`)} connections`);
  } finally {
    await server.close();
    fs.rmSync(out, { recursive: true, force: true });
  }
}

async function slowConnections(options) {
  console.log(`\none client holding ${options.slow} slow connections (slowhttptest -H -c ${options.slow} -r 1000) ` +
              `for ${options.attack} s, a second asking for / every 250 ms:`);
  const script = options.server ? path.resolve(options.server) : undefined;
  if (options.old) await slowAttack(options.web, path.resolve(options.old), `before (${path.basename(options.old)})`, options);
  await slowAttack(options.web, script, script ? path.basename(script) : 'scripts/serve-web.py', options);
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  if (options['attack-only']) {
    await slowConnections(options);
    return;
  }
  const script = options.server ? path.resolve(options.server) : undefined;
  // Our server logs each request; the log tells the statuses of a reload.
  const server = await web.serve(options.web, { script });
  const browser = await web.launch();
  try {
    console.log(`server: ${script || 'scripts/serve-web.py'}; browser: ${await browser.version()}`);
    for (const name of ['index.html', 'quorvalene.js', 'quorvalene.wasm']) {
      console.log(`  ${name}: ${fs.statSync(path.join(options.web, name)).size} bytes`);
    }
    await wireBytes(browser, server);
    await throttled(browser, server, options.loads, 'Fast 3G');
    if (options['slow-3g']) await throttled(browser, server, options.loads, 'Slow 3G');
    await headerFlood(server, options.clients);
    await parallelLoads(server, options.parallel);
  } finally {
    await browser.close();
    await server.close();
  }
  await slowConnections(options);
}

main().catch((error) => {
  console.error(`serve_bench: ${error.stack || error}`);
  process.exit(1);
});
