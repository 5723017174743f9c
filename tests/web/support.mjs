// What the browser tests and the web benchmark share: the web build served
// on 127.0.0.1 by scripts/serve-web.py (what `make serve` runs), Debian's
// chromium started headless through puppeteer-core, the page's canvas read
// back, and PNG files read and written.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import puppeteer from 'puppeteer-core';

// The server behind `make serve`, started for a folder (server_process.mjs).
import { serve } from './server_process.mjs';

export { serve };

export function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no chromium on PATH: run scripts/install-web-deps.sh --test');
}

// Debian's chromium, headless, with a fresh profile that is removed on close.
export async function launch(extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvalene-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-default-browser-check',
    // Containers often have a small /dev/shm.
    '--disable-dev-shm-usage',
    `--user-data-dir=${profile}`, ...extraArgs,
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args,
    protocolTimeout: 120000,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Collects console errors and uncaught page errors, for tests that must see none.
export function watchErrors(page) {
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console.error: ${message.text()}`);
  });
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => errors.push(`request failed: ${request.url()}`));
  return errors;
}

// Waits until the program's loop has made `count` more frames than it had.
// An idle loop sleeps until an event: each animation frame of the wait wakes
// it (Module.wake, as its slow timer would), so it makes about one frame per
// refresh meanwhile, as a loop that never slept would.
export async function waitFrames(page, count = 2, timeout = 30000) {
  const start = await page.evaluate(() => (window.Module && Module.stats ? Module.stats.frames : 0));
  await page.waitForFunction(
    (target) => {
      if (!window.Module || !Module.stats) return false;
      if (Module.stats.frames < target && Module.wake) Module.wake();
      return Module.stats.frames >= target;
    },
    { timeout, polling: 'raf' }, start + count);
}

// The canvas as {width, height, rgba} (a Uint8Array of R, G, B, A).
export async function readCanvas(page) {
  const { width, height, data } = await page.evaluate(() => {
    // Read through a copy, so the page's own context is left as it is.
    const canvas = document.getElementById('quorvalene');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d', { willReadFrequently: true });
    context.drawImage(canvas, 0, 0);
    const image = context.getImageData(0, 0, canvas.width, canvas.height);
    let text = '';
    for (let i = 0; i < image.data.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, image.data.subarray(i, i + 0x8000));
    }
    return { width: canvas.width, height: canvas.height, data: btoa(text) };
  });
  return { width, height, rgba: new Uint8Array(Buffer.from(data, 'base64')) };
}

// --- PNG: 8-bit RGB or RGBA, not interlaced (what the replay tool writes).

export function readPng(file) {
  const bytes = fs.readFileSync(file);
  let offset = 8;
  let width = 0, height = 0, colorType = 0;
  const idat = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      colorType = body[9];
      if (body[8] !== 8 || (colorType !== 2 && colorType !== 6) || body[12] !== 0) {
        throw new Error(`${file}: only 8-bit RGB or RGBA PNGs without interlacing are read here`);
      }
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const channels = colorType === 6 ? 4 : 3;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    rgba[i * 4] = rows[i * channels];
    rgba[i * 4 + 1] = rows[i * channels + 1];
    rgba[i * 4 + 2] = rows[i * channels + 2];
    rgba[i * 4 + 3] = channels === 4 ? rows[i * channels + 3] : 255;
  }
  return { width, height, rgba };
}

const kCrcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(buffer) {
  let c = 0xffffffff;
  for (const byte of buffer) c = kCrcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
}

// Writes an image as an RGBA PNG (for looking at a failure).
export function writePng(file, image) {
  const { width, height, rgba } = image;
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; ++y) {
    Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4).copy(raw, y * (width * 4 + 1) + 1);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 6;
  fs.writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]));
}

// Pixels that differ between two images of the same size (-1: sizes differ).
export function countDifferences(a, b) {
  if (a.width !== b.width || a.height !== b.height) return -1;
  let differ = 0;
  for (let i = 0; i < a.rgba.length; i += 4) {
    if (a.rgba[i] !== b.rgba[i] || a.rgba[i + 1] !== b.rgba[i + 1] || a.rgba[i + 2] !== b.rgba[i + 2]) ++differ;
  }
  return differ;
}

// Runs in the page before its scripts: quorvaleneHold(true) keeps the
// program's animation frames back (it waits in Present) until
// quorvaleneHold(false), so input can arrive all before its next frame.
export function holdAnimationFrames() {
  const request = window.requestAnimationFrame.bind(window);
  let held = null;
  window.quorvaleneHeld = () => (held ? held.length : 0);
  window.quorvaleneHold = (on) => {
    const callbacks = held || [];
    held = on ? [] : null;
    if (!on) for (const callback of callbacks) request(callback);
  };
  window.requestAnimationFrame = (callback) => {
    if (!held) return request(callback);
    held.push(callback);
    return 0;
  };
}

// Runs in the page (after load): counts the animation frames and the timers
// (setTimeout, setInterval) the page asks for and notes each putImageData
// into the program's canvas with the colour it puts at (160, 100), how many
// animation frames had run then (refreshes: the callbacks of one share its
// time) and whether it came inside one. The browser cases (idle-sleeps,
// refresh-pacing) and web_bench.mjs's idle rounds read window.quorvaleneFrames.
export function countAnimationFrames() {
  const frames = window.quorvaleneFrames = { asked: 0, timers: 0, ran: 0, lastTime: -1, inFrame: false, puts: [] };
  for (const name of ['setTimeout', 'setInterval']) {
    const set = window[name].bind(window);
    window[name] = (...args) => {
      ++frames.timers;
      return set(...args);
    };
  }
  const ask = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    ++frames.asked;
    return ask((time) => {
      if (time !== frames.lastTime) ++frames.ran;
      frames.lastTime = time;
      frames.inFrame = true;
      try {
        callback(time);
      } finally {
        frames.inFrame = false;
      }
    });
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    if (this.canvas.id === 'quorvalene') {
      const i = (100 * image.width + 160) * 4;
      frames.puts.push({ colour: Array.from(image.data.slice(i, i + 3)), ran: frames.ran, inFrame: frames.inFrame,
                         present: Module.stats.presents });
    }
    return put.call(this, image, ...rest);
  };
}

export function pixelAt(image, x, y) {
  const i = (y * image.width + x) * 4;
  return [image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]];
}

// --- Programs of browser cases (browser_test.mjs, input_pacing_test.mjs):
//   node PROGRAM --web DIR --replay QUORVALENE_REPLAY --out DIR [--case NAME] [--golden DIR]
// Exit status: 0 when every case passed, 1 when one failed, 2 for a bad
// command line or a web build that is not there.

// The options of such a program; `cases` is its table (for --help and --case).
export function parseCaseArgs(program, cases, argv) {
  const usage = `usage: node ${program}.mjs --web DIR --replay QUORVALENE_REPLAY --out DIR [--case NAME]`;
  const fail = (message) => {
    console.error(`${program}: ${message}\n${usage}`);
    process.exit(2);
  };
  const options = {};
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i];
    if (name === '--help') {
      console.log(`${usage}\ncases: ${Object.keys(cases).join(', ')}`);
      process.exit(0);
    }
    if (!['--web', '--replay', '--out', '--case', '--golden'].includes(name) || i + 1 >= argv.length) {
      fail(`bad argument '${name}'`);
    }
    options[name.slice(2)] = argv[++i];
  }
  for (const required of ['web', 'replay', 'out']) {
    if (!options[required]) fail(`--${required} is missing`);
  }
  if (!fs.existsSync(path.join(options.web, 'quorvalene.wasm'))) {
    console.error(`${program}: no web build in ${options.web}: run 'make web' first`);
    process.exit(2);
  }
  if (options.case && !cases[options.case]) {
    console.error(`${program}: no case '${options.case}'; cases: ${Object.keys(cases).join(', ')}`);
    process.exit(2);
  }
  fs.mkdirSync(options.out, { recursive: true });
  return options;
}

// Runs the cases asked for, each in a browser of its own, with the page
// served from options.web (`onServer` gets the server first); exits.
export async function runCases(cases, options, onServer = () => {}) {
  const names = options.case ? [options.case] : Object.keys(cases);
  const server = await serve(options.web);
  onServer(server);
  let failed = 0;
  for (const name of names) {
    const browser = await launch();
    try {
      await cases[name](browser);
      console.log(`ok ${name}`);
    } catch (error) {
      ++failed;
      console.log(`FAILED ${name}: ${error.stack || error}`);
    } finally {
      await browser.close();
    }
  }
  await server.close();
  console.log(`${names.length - failed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

// The desktop program's picture for the same input: the replay tool runs
// `lines` (which end with `shot expected.png`) in `folder`.
export function replayPicture(replayTool, folder, lines) {
  fs.mkdirSync(folder, { recursive: true });
  const script = path.join(folder, 'input.replay');
  fs.writeFileSync(script, lines.join('\n') + '\n');
  execFileSync(replayTool, ['--out', folder, script], { stdio: ['ignore', 'ignore', 'inherit'] });
  return readPng(path.join(folder, 'expected.png'));
}

// Fails unless two pictures are the same, leaving both in `outDir` when not.
export function expectSamePicture(actual, expected, what, outDir) {
  const differ = countDifferences(actual, expected);
  if (differ !== 0) {
    const base = path.join(outDir, what.replace(/[^a-z0-9]+/gi, '_'));
    writePng(`${base}.actual.png`, actual);
    writePng(`${base}.expected.png`, expected);
  }
  if (differ === 0) return;
  throw new assert.AssertionError({
    message: `${what}: ${differ < 0 ? `canvas ${actual.width}x${actual.height}, expected ${expected.width}x${expected.height}`
                                    : `${differ} pixels differ`} (pictures in ${outDir})`,
    actual: differ, expected: 0, operator: 'strictEqual',
  });
}

// The page as a hidden or shown tab, as when the user switches tabs: the
// document says so and hears a visibilitychange; showing it again gives the
// document its own state back.
export function setHidden(page, hidden) {
  return page.evaluate((h) => {
    if (h) {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    } else {
      delete document.hidden;
      delete document.visibilityState;
    }
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}
