// The web build in Debian's headless chromium, served on 127.0.0.1 by
// scripts/serve-web.py, the server behind `make serve`: every expected
// picture comes from the desktop program itself (the replay tool runs the
// same input on the headless backend), so the page must show the desktop's
// frames bit for bit. Any console error fails a case.
//
//   node browser_test.mjs --web DIR --replay QUORVALENE_REPLAY --out DIR [--case NAME]
//
// Exit status: 0 when every case passed, 1 when one failed, 2 for a bad
// command line or a web build that is not there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import * as web from './support.mjs';

const kUsage = 'usage: node browser_test.mjs --web DIR --replay QUORVALENE_REPLAY --out DIR [--case NAME]';

function parseArgs(argv) {
  const options = {};
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i];
    if (name === '--help') {
      console.log(`${kUsage}\ncases: ${Object.keys(cases).join(', ')}`);
      process.exit(0);
    }
    if (!['--web', '--replay', '--out', '--case', '--golden'].includes(name) || i + 1 >= argv.length) {
      console.error(`browser_test: bad argument '${name}'\n${kUsage}`);
      process.exit(2);
    }
    options[name.slice(2)] = argv[++i];
  }
  for (const required of ['web', 'replay', 'out']) {
    if (!options[required]) {
      console.error(`browser_test: --${required} is missing\n${kUsage}`);
      process.exit(2);
    }
  }
  if (!fs.existsSync(path.join(options.web, 'quorvalene.wasm'))) {
    console.error(`browser_test: no web build in ${options.web}: run 'make web' first`);
    process.exit(2);
  }
  return options;
}

// --- The desktop program's pictures for the same input.

let options;

function replay(name, lines) {
  const folder = path.join(options.out, name);
  fs.mkdirSync(folder, { recursive: true });
  const script = path.join(folder, 'input.replay');
  fs.writeFileSync(script, lines.join('\n') + '\n');
  execFileSync(options.replay, ['--out', folder, script], { stdio: ['ignore', 'ignore', 'inherit'] });
  return web.readPng(path.join(folder, 'expected.png'));
}

// --- One page with the program running in it.

class Demo {
  static async open(browser, { query = '', viewport = { width: 800, height: 600 } } = {}) {
    const demo = new Demo();
    demo.page = await browser.newPage();
    demo.errors = web.watchErrors(demo.page);
    await demo.page.evaluateOnNewDocument(recordPutImageData);
    await demo.page.setViewport(viewport);
    await demo.page.goto(demo.server.url + query);
    await web.waitFrames(demo.page, 3);
    return demo;
  }

  async origin() {
    return this.page.evaluate(() => {
      const r = document.getElementById('quorvalene').getBoundingClientRect();
      return { x: r.left, y: r.top };
    });
  }

  // Mouse input in client coordinates, each followed by a frame, so every
  // move reaches the program as its own message, as in the replay script.
  async move(x, y) {
    const o = await this.origin();
    await this.page.mouse.move(o.x + x, o.y + y);
    await web.waitFrames(this.page, 2);
  }

  async press(button, x, y) {
    await this.move(x, y);
    await this.page.mouse.down({ button });
    await web.waitFrames(this.page, 2);
  }

  async release(button, x, y) {
    await this.move(x, y);
    await this.page.mouse.up({ button });
    await web.waitFrames(this.page, 2);
  }

  async wheel(deltaY) {
    await this.page.mouse.wheel({ deltaY });
    await web.waitFrames(this.page, 2);
  }

  async canvas() {
    await web.waitFrames(this.page, 2);
    return web.readCanvas(this.page);
  }

  // The user's drag of the frame's resize handle (its bottom-right corner).
  async dragResizeHandle(width, height) {
    const corner = await this.page.evaluate(() => {
      const r = document.getElementById('quorvalene-frame').getBoundingClientRect();
      return { x: r.right - 3, y: r.bottom - 3, right: r.right, bottom: r.bottom };
    });
    const current = await this.page.evaluate(() => {
      const c = document.getElementById('quorvalene');
      return { width: c.width, height: c.height };
    });
    await this.page.mouse.move(corner.x, corner.y);
    await this.page.mouse.down();
    await this.page.mouse.move(corner.x + width - current.width, corner.y + height - current.height,
                               { steps: 4 });
    await this.page.mouse.up();
    await web.waitFrames(this.page, 3);
  }

  // The putImageData calls into the page's canvas since the last time, as
  // their dirty rectangles [x, y, width, height].
  async takePuts() {
    return this.page.evaluate(() => window.quorvalenePuts.splice(0));
  }

  checkNoErrors() {
    assert.deepEqual(this.errors, [], 'the page logged errors');
  }
}

// Runs in the page before its scripts: every putImageData into the
// program's canvas is noted with its dirty rectangle (the whole image when
// the call has none).
function recordPutImageData() {
  window.quorvalenePuts = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, ...dirty) {
    if (this.canvas.id === 'quorvalene') {
      window.quorvalenePuts.push(dirty.length === 4 ? dirty : [0, 0, image.width, image.height]);
    }
    return put.call(this, image, dx, dy, ...dirty);
  };
}

// Runs in the page (after load): counts the animation frames the page asks
// for and notes each putImageData into the program's canvas with the colour
// it puts at (160, 100), how many animation frames had run then (refreshes:
// the callbacks of one share its time) and whether it came inside one.
function countAnimationFrames() {
  const frames = window.quorvaleneFrames = { asked: 0, ran: 0, lastTime: -1, inFrame: false, puts: [] };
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

// The smallest rectangle [x, y, width, height] around the pixels that
// differ between two pictures of the same size (null: none differ).
function changedBox(a, b) {
  let x1 = Infinity, y1 = Infinity, x2 = -1, y2 = -1;
  for (let y = 0; y < a.height; ++y) {
    for (let x = 0; x < a.width; ++x) {
      const i = (y * a.width + x) * 4;
      if (a.rgba[i] === b.rgba[i] && a.rgba[i + 1] === b.rgba[i + 1] && a.rgba[i + 2] === b.rgba[i + 2]) continue;
      x1 = Math.min(x1, x);
      y1 = Math.min(y1, y);
      x2 = Math.max(x2, x);
      y2 = Math.max(y2, y);
    }
  }
  return x2 < 0 ? null : [x1, y1, x2 - x1 + 1, y2 - y1 + 1];
}

function expectSame(actual, expected, what) {
  const differ = web.countDifferences(actual, expected);
  if (differ !== 0) {
    const base = path.join(options.out, what.replace(/[^a-z0-9]+/gi, '_'));
    web.writePng(`${base}.actual.png`, actual);
    web.writePng(`${base}.expected.png`, expected);
  }
  assert.equal(differ, 0, `${what}: ${differ < 0
    ? `canvas ${actual.width}x${actual.height}, expected ${expected.width}x${expected.height}`
    : `${differ} pixels differ`} (pictures in ${options.out})`);
}

// --- The cases: name -> what it checks.

const cases = {
  // The page as it opens: title, size and the desktop's first frame.
  'default-frame': async (browser) => {
    const demo = await Demo.open(browser);
    assert.equal(await demo.page.title(), 'Quorvalene');
    const css = await demo.page.evaluate(() => {
      const r = document.getElementById('quorvalene').getBoundingClientRect();
      return [r.width, r.height];
    });
    assert.deepEqual(css, [320, 240], 'client area in CSS pixels');
    const shown = await demo.canvas();
    expectSame(shown, replay('default-frame', ['frame', 'shot expected.png']), 'default frame');
    // Frames go on at the display's rate, but an unchanged one reaches the
    // canvas no more.
    const presents = () => demo.page.evaluate(() => Module.stats.presents);
    const before = await presents();
    await demo.takePuts();
    await web.waitFrames(demo.page, 10);
    assert.equal(await presents(), before, 'unchanged frames were sent to the canvas');
    assert.deepEqual(await demo.takePuts(), [], 'unchanged frames called putImageData');
    expectSame(shown, web.readPng(path.join(options.golden, 'default_view.png')), 'default frame (golden)');
    demo.checkNoErrors();
  },

  // The same frame at twice the device pixel ratio: one canvas pixel per
  // CSS pixel still.
  'device-pixel-ratio': async (browser) => {
    const demo = await Demo.open(browser, { viewport: { width: 800, height: 600, deviceScaleFactor: 2 } });
    expectSame(await demo.canvas(), replay('device-pixel-ratio', ['frame', 'shot expected.png']),
               'frame at devicePixelRatio 2');
    demo.checkNoErrors();
  },

  // A click beside the square changes nothing; one on it gives the
  // desktop's first colour; a second click the second.
  'click': async (browser) => {
    const demo = await Demo.open(browser);
    const before = await demo.canvas();
    const presents = () => demo.page.evaluate(() => Module.stats.presents);
    const presentsBefore = await presents();
    await demo.takePuts();
    await demo.press('left', 5, 5);
    await demo.release('left', 5, 5);
    expectSame(await demo.canvas(), before, 'after a click beside the square');
    assert.equal(await presents(), presentsBefore, 'a click beside the square sent a frame');
    assert.deepEqual(await demo.takePuts(), [], 'a click beside the square called putImageData');
    await demo.press('left', 160, 100);
    await demo.release('left', 160, 100);
    const first = await demo.canvas();
    assert.equal(await presents(), presentsBefore + 1, 'the new colour took one present');
    // Only a rectangle around the square is repainted: it holds every
    // pixel that changed and hardly more.
    const puts = await demo.takePuts();
    const box = changedBox(before, first);
    assert.equal(puts.length, 1, `putImageData calls for the new colour: ${JSON.stringify(puts)}`);
    const [x, y, w, h] = puts[0];
    const around = `dirty rectangle ${JSON.stringify(puts[0])}, changed pixels in ${JSON.stringify(box)}`;
    assert.ok(x <= box[0] && y <= box[1] && x + w >= box[0] + box[2] && y + h >= box[1] + box[3],
              `${around}: some changed pixels were not sent`);
    assert.ok(w <= box[2] + 4 && h <= box[3] + 4, `${around}: more than the square was sent`);
    const expected = replay('click', ['frame', 'ldown 5 5', 'lup 5 5', 'frame', 'ldown 160 100', 'lup 160 100',
                                      'frame', 'shot expected.png']);
    expectSame(first, expected, 'after a click on the square');
    assert.notDeepEqual(web.pixelAt(first, 160, 100), web.pixelAt(before, 160, 100), 'the square took a colour');
    demo.checkNoErrors();
  },

  // A right-drag orbits as on the desktop, also while the pointer is outside
  // the canvas (pointer capture), and opens no context menu.
  'right-drag': async (browser) => {
    const demo = await Demo.open(browser);
    await demo.page.evaluate(() => {
      window.contextMenus = [];
      window.addEventListener('contextmenu', (e) => window.contextMenus.push(e.defaultPrevented));
    });
    const path = [[140, 120], [100, 110], [40, 100], [-30, 90], [-60, 140]];
    const script = ['frame', 'move 160 120', 'frame', 'rdown 160 120', 'frame'];
    await demo.press('right', 160, 120);
    for (const [x, y] of path) {
      await demo.move(x, y);
      script.push(`move ${x} ${y}`, 'frame');
    }
    await demo.release('right', -60, 140);
    script.push('rup -60 140', 'frame', 'shot expected.png');
    expectSame(await demo.canvas(), replay('right-drag', script), 'after a right-drag out of the canvas');
    const menus = await demo.page.evaluate(() => window.contextMenus);
    assert.ok(menus.every((prevented) => prevented), 'a context menu was let through');
    demo.checkNoErrors();
  },

  // One notch per wheel event whatever its size, in its direction; the
  // drag after it puts the eye on the new orbit.
  'wheel': async (browser) => {
    const demo = await Demo.open(browser);
    const script = ['frame', 'move 160 120', 'frame'];
    await demo.move(160, 120);
    for (const [deltaY, notch] of [[-100, 120], [-3, 120], [-250, 120], [40, -120], [-1, 120], [-53, 120],
                                   [-120, 120]]) {
      await demo.wheel(deltaY);
      script.push(`wheel ${notch}`, 'frame');
    }
    await demo.press('right', 160, 120);
    await demo.move(170, 120);
    await demo.release('right', 170, 120);
    script.push('rdown 160 120', 'frame', 'move 170 120', 'frame', 'rup 170 120', 'frame', 'shot expected.png');
    expectSame(await demo.canvas(), replay('wheel', script), 'after wheel notches and a drag');
    demo.checkNoErrors();
  },

  // Losing the pointer capture mid-drag ends the drag, as WM_CAPTURECHANGED
  // does on the desktop: later moves do not orbit.
  'capture-lost': async (browser) => {
    const demo = await Demo.open(browser);
    await demo.press('right', 160, 120);
    await demo.move(120, 120);
    await demo.page.evaluate(() => {
      const canvas = document.getElementById('quorvalene');
      for (const id of [1]) if (canvas.hasPointerCapture(id)) canvas.releasePointerCapture(id);
    });
    await web.waitFrames(demo.page, 2);
    await demo.move(60, 120);
    await demo.release('right', 60, 120);
    const expected = replay('capture-lost', ['frame', 'move 160 120', 'frame', 'rdown 160 120', 'frame',
                                             'move 120 120', 'frame', 'capture-lost', 'frame', 'move 60 120',
                                             'frame', 'rup 60 120', 'frame', 'shot expected.png']);
    expectSame(await demo.canvas(), expected, 'after a drag whose capture was lost');
    demo.checkNoErrors();
  },

  // Dragging the frame's resize handle resizes the window: the program
  // draws at the new size, 1:1, and still picks.
  'resize': async (browser) => {
    const demo = await Demo.open(browser);
    await demo.dragResizeHandle(480, 300);
    const size = await demo.page.evaluate(() => {
      const c = document.getElementById('quorvalene');
      const r = c.getBoundingClientRect();
      return [c.width, c.height, r.width, r.height];
    });
    assert.deepEqual(size, [480, 300, 480, 300], 'canvas pixels and CSS pixels after the resize');
    expectSame(await demo.canvas(), replay('resize', ['frame', 'size 480 300', 'frame', 'shot expected.png']),
               'after a resize to 480x300');
    await demo.press('left', 240, 125);
    await demo.release('left', 240, 125);
    const expected = replay('resize-click', ['frame', 'size 480 300', 'frame', 'ldown 240 125', 'lup 240 125',
                                             'frame', 'shot expected.png']);
    expectSame(await demo.canvas(), expected, 'after a click at the new size');
    demo.checkNoErrors();
  },

  // A hidden page is a minimised window and a visible one is restored, at
  // the size the frame has then; the program goes on working.
  'hide-and-show': async (browser) => {
    const demo = await Demo.open(browser);
    const setHidden = (hidden) => demo.page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    await web.waitFrames(demo.page, 3);
    const presents = () => demo.page.evaluate(() => Module.stats.presents);
    const presentsHidden = await presents();
    await demo.takePuts();
    // Resized while hidden: the restore brings the new size. Until then
    // nothing is copied or sent, though the canvas lost its picture.
    await demo.page.evaluate(() => {
      const frame = document.getElementById('quorvalene-frame');
      frame.style.width = '400px';
      frame.style.height = '300px';
    });
    await web.waitFrames(demo.page, 3);
    assert.equal(await presents(), presentsHidden, 'a hidden page sent frames');
    assert.deepEqual(await demo.takePuts(), [], 'a hidden page called putImageData');
    await setHidden(false);
    expectSame(await demo.canvas(), replay('hide', ['frame', 'size 0 0', 'frame', 'size 400 300', 'frame',
                                                    'shot expected.png']), 'after hiding and showing');
    await demo.press('left', 200, 125);
    await demo.release('left', 200, 125);
    const expected = replay('hide-click', ['frame', 'size 0 0', 'frame', 'size 400 300', 'frame',
                                           'ldown 200 125', 'lup 200 125', 'frame', 'shot expected.png']);
    expectSame(await demo.canvas(), expected, 'a click after showing the page again');
    demo.checkNoErrors();
  },

  // A real second tab in front, then the demo's tab again: the hidden page
  // gets no animation frames, so the loop rests, and it goes on after.
  'other-tab': async (browser) => {
    const demo = await Demo.open(browser);
    await demo.page.evaluate(() => {
      window.visibility = [];
      document.addEventListener('visibilitychange', () => window.visibility.push(document.visibilityState));
    });
    const other = await browser.newPage();
    await other.bringToFront();
    await demo.page.waitForFunction(() => document.hidden);
    const framesHidden = () => demo.page.evaluate(() => Module.stats.frames);
    const before = await framesHidden();
    await new Promise((resolve) => setTimeout(resolve, 500));
    const whileHidden = (await framesHidden()) - before;
    assert.ok(whileHidden <= 2, `${whileHidden} frames drawn in 0.5 s while hidden`);
    await demo.page.bringToFront();
    await demo.page.waitForFunction(() => !document.hidden);
    assert.deepEqual(await demo.page.evaluate(() => window.visibility), ['hidden', 'visible']);
    await web.waitFrames(demo.page, 3);
    await demo.press('left', 160, 100);
    await demo.release('left', 160, 100);
    expectSame(await demo.canvas(), replay('other-tab', ['frame', 'ldown 160 100', 'lup 160 100', 'frame',
                                                         'shot expected.png']), 'a click after another tab');
    await other.close();
    demo.checkNoErrors();
  },

  // An idle page sleeps: its unchanged frames ask for no animation frames,
  // its loop wakes only on its slow timer, and a hidden page not at all.
  'idle-sleeps': async (browser) => {
    const demo = await Demo.open(browser);
    await demo.page.evaluate(countAnimationFrames);
    // The first frames' changes are shown and counted by now.
    await web.waitFrames(demo.page, 3);
    await demo.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const sample = () => demo.page.evaluate(() => ({
      asked: window.quorvaleneFrames.asked, frames: Module.stats.frames, presents: Module.stats.presents,
    }));
    const quiet = async (ms) => {
      const before = await sample();
      await new Promise((resolve) => setTimeout(resolve, ms));
      const after = await sample();
      return Object.fromEntries(Object.keys(after).map((k) => [k, after[k] - before[k]]));
    };
    const idle = await quiet(2000);
    assert.equal(idle.asked, 0, `an idle page asked for ${idle.asked} animation frames in 2 s`);
    assert.equal(idle.presents, 0, 'an idle page sent frames');
    // Its loop still looks now and then (a 1 s timer) for what changes by
    // itself, without spinning.
    assert.ok(idle.frames >= 1 && idle.frames <= 20, `an idle loop made ${idle.frames} frames in 2 s`);
    // A real second tab in front: not one wake-up once the page is hidden.
    const other = await browser.newPage();
    await other.bringToFront();
    await demo.page.waitForFunction(() => document.hidden);
    await new Promise((resolve) => setTimeout(resolve, 100));
    const hidden = await quiet(1000);
    assert.deepEqual(hidden, { asked: 0, frames: 0, presents: 0 }, 'a hidden page woke');
    await demo.page.bringToFront();
    await demo.page.waitForFunction(() => !document.hidden);
    await demo.press('left', 160, 100);
    await demo.release('left', 160, 100);
    expectSame(await demo.canvas(), replay('idle-click', ['frame', 'ldown 160 100', 'lup 160 100', 'frame',
                                                          'shot expected.png']), 'a click after sleeping');
    await other.close();
    demo.checkNoErrors();
  },

  // What reaches the canvas, and when: a change after a quiet spell is on
  // the canvas before the event that made it returns; an unchanged frame
  // takes no refresh from it; changes sooner than a refresh after the last
  // one shown wait for the refresh after it, and only the newest goes.
  // Clicks are dispatched in one task of the page and the canvas is read in
  // it too, before any animation frame could run.
  'refresh-pacing': async (browser) => {
    const demo = await Demo.open(browser);
    await demo.page.evaluate(countAnimationFrames);
    const square = [160, 100], beside = [5, 5];
    const clicksScript = (n) => Array.from({ length: n }, () => ['ldown 160 100', 'lup 160 100']).flat();
    const shot = (n) => replay(`pacing-${n}`, ['frame', ...clicksScript(n), 'frame', 'shot expected.png']);
    const colours = [];
    const colour = (n) => (colours[n] = colours[n] || web.pixelAt(shot(n), ...square));
    let clicks = 0;
    for (const row of [
      // passes: how often the loop ran before the events returned. After a
      // change is shown, the events of the same refresh wait for the next
      // animation frame and are drawn together.
      { what: 'one click after a quiet spell', at: [square], now: 1, puts: [1], passes: 1 },
      { what: 'a click beside the square, then on it', at: [beside, square], now: 1, puts: [1], passes: 3 },
      { what: 'three clicks in one refresh', at: [square, square, square], now: 1, puts: [1, 3], passes: 1 },
      { what: 'two clicks in one refresh', at: [square, square], now: 1, puts: [1, 2], passes: 1 },
      // The second right after the refresh that shows the first.
      { what: 'a click a frame after another', at: [square, 'frame', square], now: 1, puts: [1, 2], passes: 1 },
    ]) {
      await web.waitFrames(demo.page, 3);
      const result = await demo.page.evaluate(async (at, square) => {
        // A quiet spell: two refreshes, then out of the animation frame.
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        await new Promise((resolve) => setTimeout(resolve, 0));
        const canvas = document.getElementById('quorvalene');
        const r = canvas.getBoundingClientRect();
        const log = window.quorvaleneFrames.puts;
        const first = log.length;
        const passes = Module.stats.frames;
        for (const point of at) {
          if (point === 'frame') {
            await new Promise((resolve) => requestAnimationFrame(resolve));
            continue;
          }
          const [x, y] = point;
          for (const [type, buttons] of [['pointerdown', 1], ['pointerup', 0]]) {
            canvas.dispatchEvent(new PointerEvent(type, { clientX: r.left + x + 0.5, clientY: r.top + y + 0.5,
                                                          buttons, button: 0, pointerId: 1, bubbles: true }));
          }
        }
        const copy = document.createElement('canvas');
        copy.width = 1;
        copy.height = 1;
        const context = copy.getContext('2d', { willReadFrequently: true });
        context.drawImage(canvas, square[0], square[1], 1, 1, 0, 0, 1, 1);
        return { now: Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3)), first,
                 passes: Module.stats.frames - passes };
      }, row.at, square);
      const clicked = clicks + row.at.filter((p) => p === square).length;
      const name = (n) => `the colour of click ${clicks + n}`;
      assert.deepEqual(result.now, colour(clicks + row.now), `${row.what}: the canvas before the event returned`);
      assert.equal(result.passes, row.passes, `${row.what}: passes of the loop before the events returned`);
      await web.waitFrames(demo.page, 6);
      // One entry per present (its rectangles are put one by one).
      const puts = (await demo.page.evaluate((first) => window.quorvaleneFrames.puts.slice(first), result.first))
        .filter((p, i, all) => i === 0 || p.present !== all[i - 1].present);
      assert.deepEqual(puts.map((p) => p.colour), row.puts.map((n) => colour(clicks + n)),
                       `${row.what}: the colours put (${row.puts.map(name).join(', ')}) in ${JSON.stringify(puts)}`);
      assert.equal(puts[0].inFrame, false, `${row.what}: the first change waited for an animation frame`);
      // A change put outside an animation frame shows at the next one; one
      // put inside it, at that one.
      const shownAt = (p) => (p.inFrame ? p.ran : p.ran + 1);
      for (let i = 1; i < puts.length; ++i) {
        assert.ok(shownAt(puts[i]) > shownAt(puts[i - 1]),
                  `${row.what}: changes ${i} and ${i + 1} show at the same refresh: ${JSON.stringify(puts)}`);
      }
      clicks = clicked;
    }
    expectSame(await demo.canvas(), shot(clicks), 'after the clicks');
    demo.checkNoErrors();
  },

  // Failure is loud: one line on the page when WebAssembly cannot start.
  'no-webassembly': async (browser) => {
    for (const [what, setUp] of [
      ['no WebAssembly in the browser', (page) => page.evaluateOnNewDocument(() => { delete window.WebAssembly; })],
      ['quorvalene.wasm missing', async (page) => {
        await page.setRequestInterception(true);
        page.on('request', (request) => (new URL(request.url()).pathname === '/quorvalene.wasm'
          ? request.respond({ status: 404, body: '' }) : request.continue()));
      }],
    ]) {
      const page = await browser.newPage();
      await setUp(page);
      await page.goto(Demo.prototype.server.url);
      await page.waitForFunction(() => document.getElementById('quorvalene-message').textContent !== '',
                                 { timeout: 20000 });
      const message = await page.evaluate(() => {
        const m = document.getElementById('quorvalene-message');
        return { text: m.textContent, height: m.getBoundingClientRect().height,
                 line: parseFloat(getComputedStyle(m).lineHeight) };
      });
      assert.match(message.text, /could not start/, `${what}: ${message.text}`);
      assert.ok(!message.text.includes('\n') && message.height <= message.line * 1.5,
                `${what}: the message is not one line: ${JSON.stringify(message)}`);
      await page.close();
    }
  },
};

// --- Running them.

async function main() {
  options = parseArgs(process.argv.slice(2));
  fs.mkdirSync(options.out, { recursive: true });
  options.golden = options.golden || path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'golden');
  const names = options.case ? [options.case] : Object.keys(cases);
  for (const name of names) {
    if (!cases[name]) {
      console.error(`browser_test: no case '${name}'; cases: ${Object.keys(cases).join(', ')}`);
      process.exit(2);
    }
  }
  const server = await web.serve(options.web);
  Demo.prototype.server = server;
  let passed = 0, failed = 0;
  for (const name of names) {
    const browser = await web.launch();
    try {
      await cases[name](browser);
      ++passed;
      console.log(`ok ${name}`);
    } catch (error) {
      ++failed;
      console.log(`FAILED ${name}: ${error.stack || error}`);
    } finally {
      await browser.close();
    }
  }
  await server.close();
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(`browser_test: ${error.stack || error}`);
  process.exit(1);
});
