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
//   - page load to first frame;
//   - the pacing of presents, the page's against the old one (each present
//     waited for the next animation frame; the page runs it when the bench
//     sets window.quorvaleneBenchPacing = 'every-frame' before it loads), in
//     alternating rounds of the same run, medians: the whole browser's CPU
//     while idle at 320x240 and 1920x1080 (beside an empty tab of the same
//     size), the time from a click to the changed pixel being readable from
//     the canvas, and the whole browser's CPU during a right-drag at
//     1920x1080 with 200 moves a second;
//   - the idle page against an empty tab, at 320x240 and 1920x1080 canvases
//     (device pixels, devicePixelRatio 1): alternating rounds of the same
//     run (page, empty tab, page, ...; each round starts with the other),
//     --idle-seconds each, medians: the whole browser's CPU, the page's
//     minus the empty tab's in points, and what the idle page asked for in
//     its rounds: timers, animation frames, loop frames and presents.
//
//   node web_bench.mjs --web DIR --native SCENE_BENCH [--idle-seconds N] [--rounds N] [--only pacing|idle]
//                      [--against DIR] [--drag-against OLD_DIR]
//
// --only pacing measures the pacing alone (no native run); --only idle the
// idle page against an empty tab alone. --against DIR
// adds another web build (an earlier one, kept aside) to the pacing rounds,
// served beside this one and run with its own pacing: the figures of the
// two side by side, and their ratios. --drag-against OLD_DIR measures only a
// drag in this build and in another one (built before a change) in
// alternating rounds of the same run, and prints new / old: the program's
// busy time per moving frame and the whole browser's CPU during a
// 200 moves/s right-drag, at 320x240 and 1920x1080.
//
// Exit status: 0 with every figure printed, 1 when a measurement failed,
// 2 for a bad command line.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';

import * as web from './support.mjs';

const kUsage = 'usage: node web_bench.mjs --web DIR --native SCENE_BENCH [--idle-seconds N] [--rounds N] ' +
               '[--only pacing|idle] [--against DIR] [--drag-against OLD_DIR]';
const kSizes = [[320, 240], [1920, 1080]];
const kFrames = 240;

function parseArgs(argv) {
  const options = { 'idle-seconds': '10', rounds: '3' };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--help') {
      console.log(kUsage);
      process.exit(0);
    }
    if (!['--web', '--native', '--idle-seconds', '--rounds', '--only', '--against', '--drag-against'].includes(argv[i]) ||
        i + 1 >= argv.length ||
        (argv[i] === '--only' && !['pacing', 'idle'].includes(argv[i + 1]))) {
      console.error(`web_bench: bad argument '${argv[i]}'\n${kUsage}`);
      process.exit(2);
    }
    options[argv[i].slice(2)] = argv[++i];
  }
  if (!options.web || (!options.native && !options.only && !options['drag-against'])) {
    console.error(`web_bench: --web and --native are needed\n${kUsage}`);
    process.exit(2);
  }
  for (const other of [options.against, options['drag-against']]) {
    if (other && !fs.existsSync(`${other}/quorvalene.wasm`)) {
      console.error(`web_bench: no web build in ${other}`);
      process.exit(2);
    }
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

// The CPU time of a process and everything it started, thread by thread
// (from /proc/PID/task/TID/schedstat, in nanoseconds): a Map from
// "pid/tid" to seconds.
function treeCpu(rootPid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const threads = new Map();
  for (const pid of parents.keys()) {
    let p = pid;
    while (p > 1 && p !== rootPid && parents.has(p)) p = parents.get(p);
    if (p !== rootPid) continue;
    let tids = [];
    try {
      tids = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const ns = Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
        threads.set(`${pid}/${tid}`, ns / 1e9);
      } catch {
        // gone meanwhile
      }
    }
  }
  return threads;
}

// CPU seconds the tree used between two treeCpu() readings: threads that
// started meanwhile count from zero, threads that ended meanwhile not at
// all (a closed page's processes do not make the figure negative).
function cpuBetween(before, after) {
  let total = 0;
  for (const [thread, seconds] of after) total += seconds - (before.get(thread) || 0);
  return total;
}

async function openPage(browser, server, query = '', pacing = 'new', deviceScaleFactor = 1) {
  const page = await browser.newPage();
  const errors = web.watchErrors(page);
  if (pacing === 'old') await page.evaluateOnNewDocument(() => { window.quorvaleneBenchPacing = 'every-frame'; });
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
      clientX: r.left + x, clientY: r.top + y, buttons, button, pointerId: 1, pointerType: 'mouse', bubbles: true,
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
      // An idle loop sleeps until an event: wake it, so it makes its frame.
      if (mode === 'idle' && Module.wake) Module.wake();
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
    const cpu0 = treeCpu(pid);
    const moving = await frameCost(page, 'moving');
    const cpuPerFrameMs = (cpuBetween(cpu0, treeCpu(pid)) * 1000) / kFrames;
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
async function idleCpu(browser, server, seconds, deviceScaleFactor = 1) {
  const { page } = await openPage(browser, server, '', 'new', deviceScaleFactor);
  await web.waitFrames(page, 30);
  const pid = browser.process().pid;
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics
    .map((m) => [m.name, m.value]));
  const m0 = await metric();
  const cpu0 = treeCpu(pid);
  const frames0 = await page.evaluate(() => [Module.stats.frames, Module.stats.animationFrames]);
  const t0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const cpu1 = treeCpu(pid);
  const elapsed = (Date.now() - t0) / 1000;
  const m1 = await metric();
  const frames1 = await page.evaluate(() => [Module.stats.frames, Module.stats.animationFrames]);
  await page.close();
  return {
    seconds: elapsed, browserCpuPercent: (100 * cpuBetween(cpu0, cpu1)) / elapsed,
    pageTaskPercent: (100 * (m1.TaskDuration - m0.TaskDuration)) / elapsed,
    pageScriptPercent: (100 * (m1.ScriptDuration - m0.ScriptDuration)) / elapsed,
    framesPerSecond: (frames1[0] - frames0[0]) / elapsed,
    animationFramesPerSecond: (frames1[1] - frames0[1]) / elapsed,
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

// --- Pacing: the page's against the old one, in alternating rounds.

const kPacings = ['new', 'old', 'empty'];
// The other build of --against, served on a server of its own.
let againstServer = null;

// 'floor': not the program: a blank page with a canvas of that size that
// puts a rectangle as large as the square's damage at 1920x1080 (500 x 400)
// into it at every animation frame, as the page does during a drag: what
// the browser alone spends showing 60 changes a second.
async function openVariant(browser, server, variant, [w, h]) {
  if (variant === 'floor') {
    const page = await browser.newPage();
    await page.setViewport({ width: 2000, height: 1200 });
    await page.goto('about:blank');
    await page.evaluate((w, h) => {
      const canvas = document.createElement('canvas');
      canvas.id = 'quorvalene';
      canvas.width = w;
      canvas.height = h;
      document.body.appendChild(canvas);
      const context = canvas.getContext('2d', { alpha: false });
      const image = new ImageData(w, h);
      window.Module = { stats: { presents: 0 } };
      const step = () => {
        image.data.fill(++Module.stats.presents & 255, 0, 4096);
        context.putImageData(image, 0, 0, 700, 300, 500, 400);
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    }, w, h);
    return { page, errors: [] };
  }
  if (variant === 'empty') {
    const page = await browser.newPage();
    await page.setViewport({ width: 2000, height: 1200 });
    await page.goto('about:blank');
    return { page, errors: [] };
  }
  const opened = variant === 'against' ? await openPage(browser, againstServer, '', 'new')
                                       : await openPage(browser, server, '', variant);
  await setSize(opened.page, w, h);
  return opened;
}

// The whole browser's CPU, in % of a core, while the page sits still.
// With `counted` (not for the empty tab), also what the page asked for
// meanwhile, counted as the idle-sleeps case counts it
// (support.mjs's countAnimationFrames): { timers, asked (animation frames),
// frames (of the program's loop), presents }.
async function idleRound(browser, server, variant, size, seconds, counted = false) {
  const { page, errors } = await openVariant(browser, server, variant, size);
  if (counted) await page.evaluate(web.countAnimationFrames);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const sample = () => page.evaluate(() => ({
    timers: window.quorvaleneFrames.timers, asked: window.quorvaleneFrames.asked, frames: Module.stats.frames,
    presents: Module.stats.presents,
  }));
  const before = counted ? await sample() : null;
  const pid = browser.process().pid;
  const cpu0 = treeCpu(pid);
  const t0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const percent = (100 * cpuBetween(cpu0, treeCpu(pid))) / ((Date.now() - t0) / 1000);
  let woke = null;
  if (counted) {
    const after = await sample();
    woke = Object.fromEntries(Object.keys(after).map((k) => [k, after[k] - before[k]]));
  }
  await page.close();
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
  return counted ? { percent, woke } : percent;
}

// The idle page against an empty tab of the same viewport, in alternating
// rounds of one run, at each size: the whole browser's CPU over
// --idle-seconds per round, and what the page asked for in its rounds.
async function idleAgainstEmpty(browser, server, options) {
  const rounds = Number(options.rounds);
  const seconds = Number(options['idle-seconds']);
  const fmt = (values, digits = 3) => `${median(values).toFixed(digits)} (${values.map((v) => v.toFixed(digits)).join(', ')})`;
  console.log(`\nidle page against an empty tab, ${rounds} alternating rounds of ${seconds} s (page, empty tab, ` +
              '...; each round starts with the other), whole browser % of a core, median (each round):');
  // The browser's own start-up work is over before the first round.
  await idleRound(browser, server, 'new', kSizes[0], 2);
  for (const size of kSizes) {
    const cpu = { page: [], empty: [] };
    const woke = [];
    for (let round = 0; round < rounds; ++round) {
      for (const variant of round % 2 === 0 ? ['page', 'empty'] : ['empty', 'page']) {
        if (variant === 'empty') {
          cpu.empty.push(await idleRound(browser, server, 'empty', size, seconds));
        } else {
          const result = await idleRound(browser, server, 'new', size, seconds, true);
          cpu.page.push(result.percent);
          woke.push(result.woke);
        }
      }
    }
    const points = median(cpu.page) - median(cpu.empty);
    const total = (key) => woke.reduce((sum, w) => sum + w[key], 0);
    console.log(`  ${size.join('x')} canvas: page ${fmt(cpu.page)}; empty tab ${fmt(cpu.empty)}; page - empty tab ` +
                `${points >= 0 ? '+' : ''}${points.toFixed(3)} points`);
    console.log(`  ${size.join('x')} canvas, the idle page in ${rounds} rounds of ${seconds} s: ${total('timers')} timers, ` +
                `${total('asked')} animation frames asked for, ${total('frames')} loop frames, ` +
                `${total('presents')} presents (per round, timers/animation frames/loop frames/presents: ` +
                woke.map((w) => `${w.timers}/${w.asked}/${w.frames}/${w.presents}`).join(', ') + ')');
    console.log(`figure: web_idle_points_${size.join('x')} ${points.toFixed(3)}`);
  }
}

// Milliseconds from dispatching a click on the square to its new colour
// being readable from the canvas, for `clicks` clicks 100 ms apart.
async function clickRound(browser, server, variant, size, clicks) {
  const { page, errors } = await openVariant(browser, server, variant, size);
  const times = await page.evaluate(async (clicks) => {
    const canvas = document.getElementById('quorvalene');
    const r = canvas.getBoundingClientRect();
    const [x, y] = [Math.floor(r.width / 2), Math.floor((r.height * 100) / 240)];
    const copy = document.createElement('canvas');
    copy.width = copy.height = 1;
    const context = copy.getContext('2d', { willReadFrequently: true });
    const read = () => {
      context.drawImage(canvas, x, y, 1, 1, 0, 0, 1, 1);
      return context.getImageData(0, 0, 1, 1).data.slice(0, 3).join(',');
    };
    const pointer = (type, buttons) => canvas.dispatchEvent(new PointerEvent(type, {
      clientX: r.left + x + 0.5, clientY: r.top + y + 0.5, buttons, button: 0, pointerId: 1, pointerType: 'mouse', bubbles: true,
    }));
    // Polls as often as the page can: a message to itself is a task of its own.
    const channel = new MessageChannel();
    const nextTask = () => new Promise((resolve) => {
      channel.port1.onmessage = resolve;
      channel.port2.postMessage(0);
    });
    const result = [];
    for (let i = 0; i < clicks; ++i) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      const before = read();
      const t0 = performance.now();
      pointer('pointerdown', 1);
      pointer('pointerup', 0);
      while (read() === before && performance.now() - t0 < 1000) await nextTask();
      result.push(performance.now() - t0);
    }
    return result;
  }, clicks);
  await page.close();
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
  return times;
}

// A right-drag at `rate` moves a second for `seconds`: the whole browser's
// CPU in % of a core, and how many moves and presents the page saw.
async function dragRound(browser, server, variant, size, rate, seconds) {
  const { page, errors } = await openVariant(browser, server, variant, size);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const pid = browser.process().pid;
  const cpu0 = treeCpu(pid);
  const t0 = Date.now();
  const seen = await page.evaluate(async (rate, seconds) => {
    const canvas = document.getElementById('quorvalene');
    const r = canvas.getBoundingClientRect();
    const pointer = (type, x, buttons, button) => canvas.dispatchEvent(new PointerEvent(type, {
      clientX: r.left + x, clientY: r.top + r.height / 2, buttons, button, pointerId: 1, pointerType: 'mouse', bubbles: true,
    }));
    const presents0 = Module.stats.presents;
    pointer('pointerdown', 10, 2, 2);
    const start = performance.now();
    let moves = 0;
    await new Promise((resolve) => {
      const timer = setInterval(() => {
        const elapsed = performance.now() - start;
        // As many moves as are due by now, back and forth over 400 pixels.
        for (const due = Math.min(Math.floor((elapsed * rate) / 1000), rate * seconds); moves < due; ++moves) {
          pointer('pointermove', 10 + Math.abs((moves % 800) - 400), 2, -1);
        }
        if (elapsed >= seconds * 1000) {
          clearInterval(timer);
          resolve();
        }
      }, 1000 / rate);
    });
    pointer('pointerup', 10, 0, 2);
    return { moves, presents: Module.stats.presents - presents0 };
  }, rate, seconds);
  const elapsed = (Date.now() - t0) / 1000;
  const percent = (100 * cpuBetween(cpu0, treeCpu(pid))) / elapsed;
  await page.close();
  if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
  return { percent, movesPerSecond: seen.moves / elapsed, presentsPerSecond: seen.presents / elapsed };
}

async function pacing(browser, server, options) {
  const rounds = Number(options.rounds);
  const seconds = Number(options['idle-seconds']) / 2;
  const fmt = (values, digits = 2) => `${median(values).toFixed(digits)} (${values.map((v) => v.toFixed(digits)).join(', ')})`;
  const against = againstServer ? ['against'] : [];
  const name = (v) => ({ empty: 'empty tab', against: `against (${options.against})` }[v] || v);
  console.log(`\npacing, new against old (each present waited for the next animation frame), ${rounds} alternating ` +
              'rounds, median (each round):');
  // The browser's own start-up work is over before the first round.
  await idleRound(browser, server, 'new', kSizes[0], 2);
  // Each round starts with another variant.
  const order = (round, variants) => variants.map((_, i) => variants[(i + round) % variants.length]);
  // new / against, of the medians.
  const ratio = (values) => (against.length ? `; new / against ${(median(values.new) / median(values.against)).toFixed(2)}` : '');
  for (const size of kSizes) {
    const variants = [...kPacings, ...against];
    const idle = Object.fromEntries(variants.map((v) => [v, []]));
    for (let round = 0; round < rounds; ++round) {
      for (const variant of order(round, variants)) {
        idle[variant].push(await idleRound(browser, server, variant, size, seconds));
      }
    }
    console.log(`  idle ${size.join('x')} over ${seconds} s, whole browser % of a core: ` +
                variants.map((v) => `${name(v)} ${fmt(idle[v])}`).join('; ') + ratio(idle));
  }
  for (const size of kSizes) {
    const variants = ['new', 'old', ...against];
    const clicks = Object.fromEntries(variants.map((v) => [v, []]));
    for (let round = 0; round < rounds; ++round) {
      for (const variant of order(round, variants)) {
        clicks[variant].push(...await clickRound(browser, server, variant, size, 10));
      }
    }
    console.log(`  click to changed pixel ${size.join('x')}, ms over ${clicks.new.length} clicks: ` +
                variants.map((v) => `${name(v)} median ${median(clicks[v]).toFixed(2)}, max ` +
                                    `${Math.max(...clicks[v]).toFixed(2)}`).join('; ') + ratio(clicks));
  }
  const variants = ['new', 'old', 'floor', ...against];
  const drag = Object.fromEntries(variants.map((v) => [v, []]));
  for (let round = 0; round < rounds; ++round) {
    for (const variant of order(round, variants)) {
      drag[variant].push(await dragRound(browser, server, variant, [1920, 1080], 200, seconds));
    }
  }
  const percents = Object.fromEntries(variants.map((v) => [v, drag[v].map((d) => d.percent)]));
  console.log(`  right-drag 1920x1080, 200 moves/s over ${seconds} s, whole browser % of a core ` +
              '(floor: a blank page putting 500 x 400 into such a canvas every animation frame): ' +
              variants.map((v) => `${name(v)} ${fmt(percents[v], 1)}, ` +
                                  `${median(drag[v].map((d) => d.movesPerSecond)).toFixed(0)} moves/s, ` +
                                  `${median(drag[v].map((d) => d.presentsPerSecond)).toFixed(0)} presents/s`)
                .join('; ') + ratio(percents));
}

// A drag in this build against another: rounds alternate which goes first.
async function against(browser, servers, options) {
  const rounds = Number(options.rounds);
  const seconds = Number(options['idle-seconds']) / 2;
  const builds = ['new', 'old'];
  console.log(`\ndrag, this build (new) against ${options['drag-against']} (old), ${rounds} alternating rounds, ` +
              'median (each round):');
  for (const size of kSizes) {
    const busy = { new: [], old: [] };
    const cpu = { new: [], old: [] };
    for (let round = 0; round < rounds; ++round) {
      for (const build of round % 2 === 0 ? builds : [...builds].reverse()) {
        const { page, errors } = await openPage(browser, servers[build]);
        await setSize(page, ...size);
        busy[build].push(mean((await frameCost(page, 'moving')).busy));
        await page.close();
        if (errors.length > 0) throw new Error(`page errors: ${errors.join('; ')}`);
        cpu[build].push((await dragRound(browser, servers[build], 'new', size, 200, seconds)).percent);
      }
    }
    const fmt = (values, digits) => `${median(values).toFixed(digits)} (${values.map((v) => v.toFixed(digits)).join(', ')})`;
    console.log(`  ${size.join('x')}: busy ms per moving frame new ${fmt(busy.new, 4)}, old ${fmt(busy.old, 4)}, ` +
                `new / old ${(median(busy.new) / median(busy.old)).toFixed(2)}; right-drag 200 moves/s over ${seconds} s, ` +
                `whole browser % of a core new ${fmt(cpu.new, 1)}, old ${fmt(cpu.old, 1)}, new / old ` +
                `${(median(cpu.new) / median(cpu.old)).toFixed(2)}`);
  }
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  console.log(`machine: ${os.cpus()[0].model}, ${os.cpus().length} cores; chromium: ${web.findChromium()}`);
  if (options['drag-against']) {
    const servers = { new: await web.serve(options.web, { isolated: true }),
                      old: await web.serve(options['drag-against'], { isolated: true }) };
    const browser = await web.launch(['--enable-unsafe-swiftshader']);
    try {
      console.log(`browser: ${await browser.version()}`);
      await against(browser, servers, options);
    } finally {
      await browser.close();
      await servers.new.close();
      await servers.old.close();
    }
    return;
  }
  const native = options.only ? null : nativeFrameMs(options.native);
  // Cross-origin isolation gives the page a 5 us clock instead of 100 us.
  const server = await web.serve(options.web, { isolated: true });
  if (options.against) againstServer = await web.serve(options.against, { isolated: true });
  const browser = await web.launch(['--enable-unsafe-swiftshader']);
  try {
    console.log(`browser: ${await browser.version()}`);
    for (const query of options.only ? [] : ['', '?present=webgl']) {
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
    if (!options.only) await pageIdleAndLoad(browser, server, options);
    if (options.only !== 'pacing') await idleAgainstEmpty(browser, server, options);
    if (options.only !== 'idle') await pacing(browser, server, options);
  } finally {
    await browser.close();
    await server.close();
    if (againstServer) await againstServer.close();
  }
}

async function pageIdleAndLoad(browser, server, options) {
  console.log('');
  for (const ratio of [1, 2]) {
    const idle = await idleCpu(browser, server, Number(options['idle-seconds']), ratio);
    console.log(`idle page at 320x240 CSS pixels, devicePixelRatio ${ratio}, over ${idle.seconds.toFixed(1)} s: ` +
                `whole browser ${idle.browserCpuPercent.toFixed(1)} % of a core; the page's main thread: tasks ` +
                `${idle.pageTaskPercent.toFixed(1)} %, script ${idle.pageScriptPercent.toFixed(1)} %; ` +
                `${idle.framesPerSecond.toFixed(1)} frames/s of the loop, ` +
                `${idle.animationFramesPerSecond.toFixed(1)} animation frames/s asked for`);
  }
  const load = await firstFrame(browser, server);
  console.log(`page load to first frame: median ${load.medianMs.toFixed(1)} ms ` +
              `(${load.all.map((t) => t.toFixed(1)).join(', ')})`);
}

main().catch((error) => {
  console.error(`web_bench: ${error.stack || error}`);
  process.exit(1);
});
