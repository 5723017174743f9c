// Measures the web build in Debian's headless chromium against the native
// build in the same run (`make web-bench`; figures in docs/web.md):
//
//   - frame cost at 320x240 and 1920x1080: the program's time per frame in
//     the page (from the animation frame that wakes it to its next wait:
//     messages, render, present), for an unchanged frame, a frame with a
//     click on the square (only the square changes) and frames that change
//     all over (a right-drag in progress), against the native scene_bench
//     BM_DeviceFrame (one frame through the device, headless: deferred
//     unchanged and click frames, and the eager device's whole frame for
//     the moving ones);
//   - the two presenters, 2D putImageData and a WebGL texture: the present
//     call itself and the whole browser's CPU per moving frame (all its
//     processes, so the compositor's and the GPU process's work counts);
//   - the whole browser's CPU while the page sits idle for 10 s;
//   - page load to first frame.
//
//   node web_bench.mjs --web DIR --native SCENE_BENCH [--idle-seconds N]
//
// Exit status: 0 with every figure printed, 1 when a measurement failed,
// 2 for a bad command line.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';

import * as web from './support.mjs';

const kUsage = 'usage: node web_bench.mjs --web DIR --native SCENE_BENCH [--idle-seconds N]';
const kSizes = [[320, 240], [1920, 1080]];
const kFrames = 240;

function parseArgs(argv) {
  const options = { 'idle-seconds': '10' };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--help') {
      console.log(kUsage);
      process.exit(0);
    }
    if (!['--web', '--native', '--idle-seconds'].includes(argv[i]) || i + 1 >= argv.length) {
      console.error(`web_bench: bad argument '${argv[i]}'\n${kUsage}`);
      process.exit(2);
    }
    options[argv[i].slice(2)] = argv[++i];
  }
  if (!options.web || !options.native) {
    console.error(`web_bench: --web and --native are needed\n${kUsage}`);
    process.exit(2);
  }
  return options;
}

// Native: mean wall time per frame of scene_bench's BM_DeviceFrame at each
// size, in milliseconds: the deferred device's unchanged frame ('idle') and
// click frame ('click'), and the eager device's frame, which draws and
// presents all of it as every moving frame does ('whole').
function nativeFrameMs(sceneBench) {
  const sizes = kSizes.map(([w, h]) => `w:${w}/h:${h}`).join('|');
  const out = execFileSync(sceneBench, [`--benchmark_filter=BM_DeviceFrame/(${sizes})/`, '--benchmark_format=json',
                                        '--benchmark_min_time=0.5'], { encoding: 'utf8' });
  const result = {};
  for (const b of JSON.parse(out).benchmarks) {
    const m = /w:(\d+)\/h:(\d+)\/eager:(\d)\/click:(\d)/.exec(b.name);
    if (!m) continue;
    const kind = m[3] === '1' ? (m[4] === '1' ? null : 'whole') : m[4] === '1' ? 'click' : 'idle';
    if (!kind) continue;
    const size = `${m[1]}x${m[2]}`;
    result[size] = result[size] || {};
    result[size][kind] = b.real_time * { ns: 1e-6, us: 1e-3, ms: 1 }[b.time_unit];
  }
  return result;
}

const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// CPU seconds used so far by a process and everything it started.
function treeCpuSeconds(rootPid) {
  const tick = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
  const parents = new Map();
  const cpu = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;  // gone meanwhile
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(entry), Number(fields[1]));
    cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / tick);
  }
  let total = 0;
  for (const [pid, seconds] of cpu) {
    for (let p = pid; p > 1; p = parents.get(p)) {
      if (p === rootPid) {
        total += seconds;
        break;
      }
      if (!parents.has(p)) break;
    }
  }
  return total;
}

async function openPage(browser, server, query = '', deviceScaleFactor = 1) {
  const page = await browser.newPage();
  const errors = web.watchErrors(page);
  await page.setViewport({ width: 2000, height: 1200, deviceScaleFactor });
  await page.goto(server.url + query);
  await web.waitFrames(page, 3);
  return { page, errors };
}

async function setSize(page, width, height) {
  await page.evaluate((w, h) => {
    const frame = document.getElementById('quorvalene-frame');
    frame.style.width = `${w}px`;
    frame.style.height = `${h}px`;
  }, width, height);
  await page.waitForFunction((w, h) => {
    const c = document.getElementById('quorvalene');
    return c.width === w && c.height === h;
  }, {}, width, height);
  await web.waitFrames(page, 10);
}

// The program's busy time per frame over kFrames frames, in milliseconds,
// and the presenter's share. 'idle': nothing happens, every frame is the
// last one; 'moving': a right-drag moves one pixel a frame, so every frame
// differs; 'click': a left click on the square every frame, so each frame
// recolours the square and nothing else.
async function frameCost(page, mode) {
  return page.evaluate(async (count, mode) => {
    const canvas = document.getElementById('quorvalene');
    const r = canvas.getBoundingClientRect();
    const stats = Module.stats;
    const pointer = (type, x, y, buttons, button) => canvas.dispatchEvent(new PointerEvent(type, {
      clientX: r.left + x, clientY: r.top + y, buttons, button, pointerId: 1, bubbles: true,
    }));
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const middle = r.height / 2;
    // The square's middle is where (160, 100) is at 320 x 240: the picture
    // scales with the height.
    const square = [r.width / 2, (r.height * 100) / 240];
    if (mode === 'moving') pointer('pointerdown', 10, middle, 2, 2);
    await nextFrame();
    await nextFrame();
    stats.busyMs.length = 0;
    const presentsBefore = stats.presents;
    const presentMsBefore = stats.presentMs;
    for (let i = 0; i < count; ++i) {
      if (mode === 'moving') pointer('pointermove', 10 + (i % 200), middle, 2, -1);
      if (mode === 'click') {
        pointer('pointerdown', square[0], square[1], 1, 0);
        pointer('pointerup', square[0], square[1], 0, 0);
      }
      await nextFrame();
    }
    const busy = stats.busyMs.slice();
    if (mode === 'moving') {
      // Back to where the drag began, so the camera ends where it started.
      pointer('pointermove', 10, middle, 2, -1);
      await nextFrame();
      pointer('pointerup', 10, middle, 0, 2);
    }
    const presents = stats.presents - presentsBefore;
    return {
      busy, presents, presentMs: presents > 0 ? (stats.presentMs - presentMsBefore) / presents : 0,
      crossOriginIsolated: self.crossOriginIsolated,
    };
  }, kFrames, mode);
}

async function measureFrames(browser, server, query) {
  const pid = browser.process().pid;
  const { page, errors } = await openPage(browser, server, query);
  const presenter = await page.evaluate(() => Module.presenter);
  const rows = [];
  for (const [w, h] of kSizes) {
    await setSize(page, w, h);
    const idle = await frameCost(page, 'idle');
    const click = await frameCost(page, 'click');
    const cpu0 = treeCpuSeconds(pid);
    const moving = await frameCost(page, 'moving');
    const cpuPerFrameMs = ((treeCpuSeconds(pid) - cpu0) * 1000) / kFrames;
    rows.push({
      size: `${w}x${h}`, idleMs: mean(idle.busy), idlePresents: idle.presents,
      clickMs: mean(click.busy), clickPresentMs: click.presentMs, clickPresents: click.presents,
      movingMs: mean(moving.busy), presentMs: moving.presentMs, presents: moving.presents,
      frames: moving.busy.length, fineClock: moving.crossOriginIsolated, cpuPerFrameMs,
    });
  }
  await page.close();
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
  return { presenter, rows };
}

// At devicePixelRatio 2 the program draws 640 x 480 device pixels.
async function idleCpu(browser, server, seconds, deviceScaleFactor) {
  const { page } = await openPage(browser, server, '', deviceScaleFactor);
  await web.waitFrames(page, 30);
  const pid = browser.process().pid;
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics
    .map((m) => [m.name, m.value]));
  const m0 = await metric();
  const cpu0 = treeCpuSeconds(pid);
  const frames0 = await page.evaluate(() => Module.stats.frames);
  const t0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const cpu1 = treeCpuSeconds(pid);
  const elapsed = (Date.now() - t0) / 1000;
  const m1 = await metric();
  const frames1 = await page.evaluate(() => Module.stats.frames);
  await page.close();
  return {
    seconds: elapsed, browserCpuPercent: (100 * (cpu1 - cpu0)) / elapsed,
    pageTaskPercent: (100 * (m1.TaskDuration - m0.TaskDuration)) / elapsed,
    pageScriptPercent: (100 * (m1.ScriptDuration - m0.ScriptDuration)) / elapsed,
    framesPerSecond: (frames1 - frames0) / elapsed,
  };
}

async function firstFrame(browser, server, loads = 5) {
  const times = [];
  for (let i = 0; i < loads; ++i) {
    const page = await browser.newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => window.Module && Module.stats && Module.stats.presents > 0);
    times.push(await page.evaluate(() => Module.stats.firstPresentMs));
    await page.close();
  }
  return { medianMs: median(times), all: times };
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  console.log(`machine: ${os.cpus()[0].model}, ${os.cpus().length} cores; chromium: ${web.findChromium()}`);
  const native = nativeFrameMs(options.native);
  // Cross-origin isolation gives the page a 5 us clock instead of 100 us.
  const server = await web.serve(options.web, { isolated: true });
  const browser = await web.launch(['--enable-unsafe-swiftshader']);
  try {
    console.log(`browser: ${await browser.version()}`);
    for (const query of ['', '?present=webgl']) {
      const { presenter, rows } = await measureFrames(browser, server, query);
      console.log(`\nframe cost, presenter ${presenter} (mean ms per frame; native = scene_bench BM_DeviceFrame:` +
                  ' deferred unchanged, deferred click, eager):');
      console.log('  size        native   page idle  ratio    native  page click  ratio    native  page moving  ratio' +
                  '   present call: click  moving   browser CPU  presents: idle click moving / frames');
      for (const r of rows) {
        const n = native[r.size];
        const cell = (value, width) => value.toFixed(4).padStart(width);
        const ratio = (page, nat) => (page / nat).toFixed(1).padStart(6);
        console.log(`  ${r.size.padEnd(10)} ${cell(n.idle, 7)}  ${cell(r.idleMs, 9)} ${ratio(r.idleMs, n.idle)}` +
                    `  ${cell(n.click, 8)}  ${cell(r.clickMs, 10)} ${ratio(r.clickMs, n.click)}` +
                    `  ${cell(n.whole, 8)}  ${cell(r.movingMs, 11)} ${ratio(r.movingMs, n.whole)}` +
                    `  ${cell(r.clickPresentMs, 19)}  ${cell(r.presentMs, 6)}  ${r.cpuPerFrameMs.toFixed(2).padStart(11)}` +
                    `  ${r.idlePresents} ${r.clickPresents} ${r.presents} / ${r.frames}` +
                    `${r.fineClock ? '' : '  (100 us clock)'}`);
      }
    }
    console.log('');
    for (const ratio of [1, 2]) {
      const idle = await idleCpu(browser, server, Number(options['idle-seconds']), ratio);
      console.log(`idle page at 320x240 CSS pixels, devicePixelRatio ${ratio}, over ${idle.seconds.toFixed(1)} s: ` +
                  `whole browser ${idle.browserCpuPercent.toFixed(1)} % of a core; the page's main thread: tasks ` +
                  `${idle.pageTaskPercent.toFixed(1)} %, script ${idle.pageScriptPercent.toFixed(1)} %; ` +
                  `${idle.framesPerSecond.toFixed(1)} frames/s`);
    }
    const load = await firstFrame(browser, server);
    console.log(`page load to first frame: median ${load.medianMs.toFixed(1)} ms ` +
                `(${load.all.map((t) => t.toFixed(1)).join(', ')})`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((error) => {
  console.error(`web_bench: ${error.stack || error}`);
  process.exit(1);
});
