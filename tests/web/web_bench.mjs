// Measures the web build in Debian's headless chromium against the native
// build in the same run (`make web-bench`; figures in docs/web.md):
//
//   - frame cost at 320x240 and 1920x1080: the program's time per frame in
//     the page (from the animation frame that wakes it to its next wait:
//     messages, render, present), for an unchanged frame and for frames that
//     change every time (a right-drag in progress), against the native
//     scene_bench BM_Frame (one frame through the device, headless);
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

// Native: mean wall time of BM_Frame at each size, in milliseconds.
function nativeFrameMs(sceneBench) {
  const filter = kSizes.map(([w, h]) => `${w}/${h}`).join('|');
  const out = execFileSync(sceneBench, [`--benchmark_filter=BM_Frame/(${filter})$`, '--benchmark_format=json',
                                        '--benchmark_min_time=0.5'], { encoding: 'utf8' });
  const result = {};
  for (const b of JSON.parse(out).benchmarks) {
    const factor = { ns: 1e-6, us: 1e-3, ms: 1 }[b.time_unit];
    result[b.name.replace('BM_Frame/', '').replace('/', 'x')] = b.real_time * factor;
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

async function openPage(browser, server, query = '') {
  const page = await browser.newPage();
  const errors = web.watchErrors(page);
  await page.setViewport({ width: 2000, height: 1200 });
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
// and the presenter's share. With `moving`, a right-drag moves one pixel a
// frame so every frame differs.
async function frameCost(page, moving) {
  return page.evaluate(async (count, moving) => {
    const canvas = document.getElementById('quorvalene');
    const r = canvas.getBoundingClientRect();
    const stats = Module.stats;
    const pointer = (type, x, buttons, button) => canvas.dispatchEvent(new PointerEvent(type, {
      clientX: r.left + x, clientY: r.top + r.height / 2, buttons, button, pointerId: 1, bubbles: true,
    }));
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    if (moving) pointer('pointerdown', 10, 2, 2);
    await nextFrame();
    await nextFrame();
    const busyBefore = stats.busyMs.length;
    stats.busyMs.length = 0;
    const presentsBefore = stats.presents;
    const presentMsBefore = stats.presentMs;
    for (let i = 0; i < count; ++i) {
      if (moving) pointer('pointermove', 10 + (i % 200), 2, -1);
      await nextFrame();
    }
    const busy = stats.busyMs.slice();
    if (moving) pointer('pointerup', 10, 0, 2);
    const presents = stats.presents - presentsBefore;
    return {
      busy, presents, presentMs: presents > 0 ? (stats.presentMs - presentMsBefore) / presents : 0,
      crossOriginIsolated: self.crossOriginIsolated, busyBefore,
    };
  }, kFrames, moving);
}

async function measureFrames(browser, server, query) {
  const pid = browser.process().pid;
  const { page, errors } = await openPage(browser, server, query);
  const presenter = await page.evaluate(() => Module.presenter);
  const rows = [];
  for (const [w, h] of kSizes) {
    await setSize(page, w, h);
    const idle = await frameCost(page, false);
    const cpu0 = treeCpuSeconds(pid);
    const moving = await frameCost(page, true);
    const cpuPerFrameMs = ((treeCpuSeconds(pid) - cpu0) * 1000) / kFrames;
    rows.push({
      size: `${w}x${h}`, idleMs: mean(idle.busy), movingMs: mean(moving.busy), movingMedianMs: median(moving.busy),
      presentMs: moving.presentMs, presents: moving.presents, frames: moving.busy.length,
      fineClock: moving.crossOriginIsolated, cpuPerFrameMs,
    });
  }
  await page.close();
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
  return { presenter, rows };
}

async function idleCpu(browser, server, seconds) {
  const { page } = await openPage(browser, server);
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
      console.log(`\nframe cost, presenter ${presenter} (mean ms per frame; native = scene_bench BM_Frame):`);
      console.log('  size        native   page idle  ratio   page moving  ratio   present call  browser CPU' +
                  '  presents/frames');
      for (const r of rows) {
        const n = native[r.size];
        console.log(`  ${r.size.padEnd(10)} ${n.toFixed(3).padStart(7)}  ${r.idleMs.toFixed(3).padStart(9)}  ` +
                    `${(r.idleMs / n).toFixed(2).padStart(5)}  ${r.movingMs.toFixed(3).padStart(11)}  ` +
                    `${(r.movingMs / n).toFixed(2).padStart(5)}  ${r.presentMs.toFixed(3).padStart(12)}  ` +
                    `${r.cpuPerFrameMs.toFixed(2).padStart(11)}  ` +
                    `${r.presents}/${r.frames}${r.fineClock ? '' : '  (100 us clock)'}`);
      }
    }
    const idle = await idleCpu(browser, server, Number(options['idle-seconds']));
    console.log(`\nidle page at 320x240 over ${idle.seconds.toFixed(1)} s: whole browser ` +
                `${idle.browserCpuPercent.toFixed(1)} % of a core; the page's main thread: tasks ` +
                `${idle.pageTaskPercent.toFixed(1)} %, script ${idle.pageScriptPercent.toFixed(1)} %; ` +
                `${idle.framesPerSecond.toFixed(1)} frames/s`);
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
