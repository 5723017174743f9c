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
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { KnownDevices } from 'puppeteer-core';

import * as web from './support.mjs';

// --- The desktop program's pictures for the same input.

let options;

function replay(name, lines) {
  return web.replayPicture(options.replay, path.join(options.out, name), lines);
}

// --- One page with the program running in it.

class Demo {
  // `device`: a phone profile of puppeteer's KnownDevices (viewport, touch).
  static async open(browser, { query = '', viewport = { width: 800, height: 600 }, device = null,
                               setUp = null } = {}) {
    const demo = new Demo();
    demo.page = await browser.newPage();
    demo.errors = web.watchErrors(demo.page);
    await demo.page.evaluateOnNewDocument(recordPutImageData);
    if (setUp) await setUp(demo.page);
    if (device) await demo.page.emulate(device);
    else await demo.page.setViewport(viewport);
    await demo.page.goto(demo.server.url + query);
    await web.waitFrames(demo.page, 3);
    await demo.settle();
    return demo;
  }

  // Waits until the canvas has its device-pixel size and the program has
  // drawn at it; notes the ratio of client (device) pixels to CSS pixels.
  async settle() {
    await this.page.waitForFunction(() => {
      const c = document.getElementById('quorvalene');
      const r = c.getBoundingClientRect();
      return c.width === Math.round(r.width * devicePixelRatio) && c.height === Math.round(r.height * devicePixelRatio);
    }, { timeout: 10000 }).catch(async () => {
      const size = await this.size();
      const ratio = await this.page.evaluate(() => devicePixelRatio);
      assert.fail(`the canvas is ${size.width}x${size.height} for ${size.css} CSS pixels at devicePixelRatio ${ratio}`);
    });
    await web.waitFrames(this.page, 3);
    this.ratio = await this.page.evaluate(() => {
      const c = document.getElementById('quorvalene');
      return c.width / c.getBoundingClientRect().width;
    });
  }

  // The page as a hidden or shown tab (support.mjs).
  async setHidden(hidden) {
    await web.setHidden(this.page, hidden);
  }

  async size() {
    return this.page.evaluate(() => {
      const c = document.getElementById('quorvalene');
      const r = c.getBoundingClientRect();
      return { width: c.width, height: c.height, css: [r.width, r.height] };
    });
  }

  // The viewport point of client pixel (x, y): the middle of that device pixel.
  async at(x, y) {
    const o = await this.origin();
    return { x: o.x + (x + 0.5) / this.ratio, y: o.y + (y + 0.5) / this.ratio };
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
    const p = await this.at(x, y);
    await this.page.mouse.move(p.x, p.y);
    await web.waitFrames(this.page, 2);
  }

  // Touch points in client pixels, through the DevTools protocol: each call
  // is the whole set of fingers down after it (an empty set lifts them all).
  async touch(type, points) {
    if (!this.cdp) this.cdp = await this.page.createCDPSession();
    const touchPoints = [];
    for (const [x, y, id = 0] of points) touchPoints.push({ ...(await this.at(x, y)), id });
    await this.cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
    await web.waitFrames(this.page, 2);
  }

  async tap(x, y) {
    await this.touch('touchStart', [[x, y]]);
    await this.touch('touchEnd', []);
  }

  async key(name) {
    await this.page.keyboard.press(name);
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

// The lines a replay script starts with for a window of w x h client
// pixels: the first frame at the desktop's size, then the new size.
function sized(w, h) {
  return w === 320 && h === 240 ? ['frame'] : ['frame', `size ${w} ${h}`, 'frame'];
}

const kBlue = [0, 0, 255];  // the program's background

function isBackground(image, x, y) {
  return web.pixelAt(image, x, y).join() === kBlue.join();
}

// The first pixel of row y, from the left, that is not the background.
function firstSquarePixel(image, y) {
  for (let x = 0; x < image.width; ++x) if (!isBackground(image, x, y)) return x;
  return -1;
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
  web.expectSamePicture(actual, expected, what, options.out);
}

// A click on the square from a fresh page's first frame: its new colour, as
// the desktop draws it.
async function expectFirstClickPicks(demo, name, what) {
  await demo.press('left', 160, 100);
  await demo.release('left', 160, 100);
  expectSame(await demo.canvas(), replay(name, ['frame', 'ldown 160 100', 'lup 160 100', 'frame', 'shot expected.png']),
             what);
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

  // The client area is in device pixels: at devicePixelRatio 1, 2 and 3 the
  // frame is the desktop's frame at 320 x 240 times the ratio, and clicks
  // just beside and just inside the square's outline do what they do on the
  // desktop at that size. A new ratio on the same page is a new size.
  'device-pixel-ratio': async (browser) => {
    for (const ratio of [1, 2, 3]) {
      const demo = await Demo.open(browser, { viewport: { width: 1100, height: 900, deviceScaleFactor: ratio } });
      const w = 320 * ratio, h = 240 * ratio;
      const size = await demo.size();
      assert.deepEqual([size.width, size.height, ...size.css], [w, h, 320, 240], `canvas at ratio ${ratio}`);
      const script = sized(w, h);
      const first = replay(`dpr-${ratio}`, [...script, 'shot expected.png']);
      expectSame(await demo.canvas(), first, `frame at devicePixelRatio ${ratio}`);
      // The square's left edge on the row through its middle.
      const y = 100 * ratio;
      const edge = firstSquarePixel(first, y);
      assert.ok(edge > 0, `no square on row ${y}`);
      for (const [x, what] of [[edge - 2, 'beside'], [edge + 1, 'inside']]) {
        await demo.press('left', x, y);
        await demo.release('left', x, y);
        script.push(`ldown ${x} ${y}`, `lup ${x} ${y}`, 'frame');
        const expected = replay(`dpr-${ratio}-${what}`, [...script, 'shot expected.png']);
        expectSame(await demo.canvas(), expected, `a click ${what} the outline at ratio ${ratio}`);
        assert.equal(web.countDifferences(first, expected) > 0, what === 'inside', `the desktop's click ${what} the outline`);
      }
      if (ratio === 1) {
        // Another screen, or the browser's zoom: the canvas follows. (The
        // emulated ratio tells the page only with a new viewport, as a zoom
        // would bring.)
        await demo.page.setViewport({ width: 1000, height: 900, deviceScaleFactor: 2 });
        await demo.settle();
        assert.equal((await demo.size()).width, 640, 'canvas after the ratio went from 1 to 2');
        expectSame(await demo.canvas(), replay('dpr-1-to-2', [...script, 'size 640 480', 'frame', 'shot expected.png']),
                   'frame after the ratio went from 1 to 2');
      }
      demo.checkNoErrors();
      await demo.page.close();
    }
  },

  // A phone (Pixel 5, ratio 3): a tap beside the square does nothing, one on
  // it picks, and so does a long press; a drag that starts on the square
  // orbits, also out of the canvas, and does not recolour it; a pinch that
  // starts on it steps the distance, a notch for each quarter the fingers'
  // spread grows or shrinks, and picks nothing; a two-finger swipe does
  // nothing.
  'touch': async (browser) => {
    const demo = await Demo.open(browser, { device: KnownDevices['Pixel 5'] });
    const { width: w, height: h } = await demo.size();
    const r = demo.ratio;
    const at = (x, y) => [Math.round(x * r), Math.round(y * r)];  // desktop pixels to client pixels
    // The phone's DPI, as the page reports it: the orbit is per logical pixel.
    const script = [`dpi ${await demo.page.evaluate(() => Math.round(96 * devicePixelRatio))}`, ...sized(w, h)];
    const check = (name, what) => demo.canvas().then((shown) =>
      expectSame(shown, replay(`touch-${name}`, [...script, 'shot expected.png']), what));
    const beside = at(5, 5), on = at(160, 100);
    await demo.tap(...beside);
    script.push(`move ${beside[0]} ${beside[1]}`, `ldown ${beside[0]} ${beside[1]}`, `lup ${beside[0]} ${beside[1]}`, 'frame');
    await demo.tap(...on);
    script.push(`move ${on[0]} ${on[1]}`, `ldown ${on[0]} ${on[1]}`, `lup ${on[0]} ${on[1]}`, 'frame');
    await check('tap', 'after a tap beside the square and one on it');
    // A finger that wanders less than the slop still taps: the second colour.
    await demo.touch('touchStart', [on]);
    await demo.touch('touchMove', [[on[0] + 12, on[1] + 6]]);
    await demo.touch('touchEnd', []);
    script.push(`move ${on[0]} ${on[1]}`, `ldown ${on[0]} ${on[1]}`, `lup ${on[0]} ${on[1]}`, 'frame');
    await check('tap-slop', 'after a tap that wandered a little');
    // A drag from the square: it starts where the finger landed.
    await demo.touch('touchStart', [on]);
    script.push(`move ${on[0]} ${on[1]}`, `rdown ${on[0]} ${on[1]}`);
    const drag = [[on[0] - 90, on[1] + 3], [on[0] - 300, on[1] + 30], [-15, on[1] + 60]];
    for (const p of drag) {
      await demo.touch('touchMove', [p]);
      script.push(`move ${p[0]} ${p[1]}`, 'frame');
    }
    await demo.touch('touchEnd', []);
    script.push(`rup ${drag[2][0]} ${drag[2][1]}`, 'frame');
    await check('drag', 'after a drag that started on the square');
    // A long press is a tap: the third colour.
    await demo.touch('touchStart', [on]);
    await new Promise((resolve) => setTimeout(resolve, 800));
    await demo.touch('touchEnd', []);
    script.push(`move ${on[0]} ${on[1]}`, `ldown ${on[0]} ${on[1]}`, `lup ${on[0]} ${on[1]}`, 'frame');
    await check('long-press', 'after a long press on the square');
    // Pinch out, the first finger on the square (which keeps its colour):
    // the spread from 150 to 300 client pixels is 3 notches.
    const c = [on[0] + 75, on[1]];
    const pinch = (spread) => [[c[0] - spread / 2, c[1], 0], [c[0] + spread / 2, c[1], 1]];
    await demo.touch('touchStart', [pinch(150)[0]]);
    await demo.touch('touchStart', pinch(150));
    for (const spread of [200, 250, 300]) await demo.touch('touchMove', pinch(spread));
    await demo.touch('touchEnd', []);
    script.push('wheel 120', 'wheel 120', 'wheel 120', 'frame');
    await check('pinch-out', 'after a pinch out');
    // And in, from 300 to 100: 4 notches farther.
    await demo.touch('touchStart', [pinch(300)[0]]);
    await demo.touch('touchStart', pinch(300));
    for (const spread of [240, 180, 120, 100]) await demo.touch('touchMove', pinch(spread));
    await demo.touch('touchEnd', []);
    script.push('wheel -120', 'wheel -120', 'wheel -120', 'wheel -120', 'frame');
    await check('pinch-in', 'after a pinch in');
    // Two fingers that move together, keeping their spread: nothing.
    const swipe = (dy) => [[c[0] - 60, c[1] + dy, 0], [c[0] + 60, c[1] + dy, 1]];
    await demo.touch('touchStart', [swipe(0)[0]]);
    await demo.touch('touchStart', swipe(0));
    for (const dy of [30, 60, 90]) await demo.touch('touchMove', swipe(dy));
    await demo.touch('touchEnd', []);
    await check('two-finger-swipe', 'after a two-finger swipe');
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

  // A mouse notch is one notch whatever its size; the small deltas of a
  // touchpad or a precision wheel add up (lines and pages as pixels) until
  // they make one; Ctrl+wheel (a touchpad pinch) likewise, and the page does
  // not zoom. The drag after puts the eye on the new orbit.
  'wheel': async (browser) => {
    const demo = await Demo.open(browser);
    const script = ['frame', 'move 160 120', 'frame'];
    await demo.move(160, 120);
    const wheel = (deltaY, deltaMode = 0, ctrlKey = false) => demo.page.evaluate((d, m, c) => {
      const canvas = document.getElementById('quorvalene');
      const r = canvas.getBoundingClientRect();
      canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: d, deltaMode: m, ctrlKey: c, clientX: r.left + 160,
                                                    clientY: r.top + 120, bubbles: true, cancelable: true }));
    }, deltaY, deltaMode, ctrlKey);
    const pause = () => new Promise((resolve) => setTimeout(resolve, 500));
    const cases = [
      // what, the events, the notches the program gets (+ away, - toward)
      ['a swipe of 30 x 4 px away', async () => { for (let i = 0; i < 30; ++i) await wheel(-4); }, 3],
      ['one mouse notch toward', () => demo.wheel(100), -1],
      ['one mouse notch away', () => demo.wheel(-120), 1],
      ['big and odd notches', async () => { for (const d of [-250, 40, -53]) await demo.wheel(d); }, [1, -1, 1]],
      ['a swipe of 30 x 4 px toward', async () => { for (let i = 0; i < 30; ++i) await wheel(4); }, -3],
      ['three lines away (one notch)', () => wheel(-3, 1), 1],
      ['single lines toward', async () => { for (let i = 0; i < 2; ++i) await wheel(1, 1); }, -2],
      ['a page away', () => wheel(-1, 2), 1],
      ['a touchpad pinch out (Ctrl, 25 x 3 px)', async () => { for (let i = 0; i < 25; ++i) await wheel(-3, 0, true); }, 1],
      ['a real Ctrl+wheel notch', async () => {
        await demo.page.keyboard.down('Control');
        await demo.wheel(-100);
        await demo.page.keyboard.up('Control');
      }, 1],
    ];
    for (const [what, send, notches] of cases) {
      await send();
      await web.waitFrames(demo.page, 2);
      for (const n of [notches].flat()) {
        for (let i = 0; i < Math.abs(n); ++i) script.push(`wheel ${n > 0 ? 120 : -120}`);
      }
      script.push('frame');
      expectSame(await demo.canvas(), replay('wheel', [...script, 'shot expected.png']), `after ${what}`);
      await pause();  // the next case starts a new count
    }
    assert.deepEqual(await demo.page.evaluate(() => [visualViewport.scale, devicePixelRatio]), [1, 1],
                     'Ctrl+wheel zoomed the page');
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

  // A hidden page is a window nobody can see: it draws nothing, and a size
  // change meanwhile is a resize like any other; the program goes on working.
  'hide-and-show': async (browser) => {
    const demo = await Demo.open(browser);
    await demo.setHidden(true);
    await web.waitFrames(demo.page, 3);
    const presents = () => demo.page.evaluate(() => Module.stats.presents);
    const presentsHidden = await presents();
    await demo.takePuts();
    // Resized while hidden: the program hears of the new size. Until the
    // page shows, nothing is copied or sent, though the canvas lost its picture.
    await demo.page.evaluate(() => {
      const frame = document.getElementById('quorvalene-frame');
      frame.style.width = '400px';
      frame.style.height = '300px';
    });
    await web.waitFrames(demo.page, 3);
    assert.equal(await presents(), presentsHidden, 'a hidden page sent frames');
    assert.deepEqual(await demo.takePuts(), [], 'a hidden page called putImageData');
    await demo.setHidden(false);
    expectSame(await demo.canvas(), replay('hide', ['frame', 'size 400 300', 'frame', 'shot expected.png']),
               'after hiding and showing');
    await demo.press('left', 200, 125);
    await demo.release('left', 200, 125);
    const expected = replay('hide-click', ['frame', 'size 400 300', 'frame', 'ldown 200 125', 'lup 200 125', 'frame',
                                           'shot expected.png']);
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
    await expectFirstClickPicks(demo, 'other-tab', 'a click after another tab');
    await other.close();
    demo.checkNoErrors();
  },

  // An idle page sleeps: its unchanged frames ask for no animation frame and
  // set no timer, so its loop is not woken at all, visible or hidden; a
  // click still shows at once.
  'idle-sleeps': async (browser) => {
    const demo = await Demo.open(browser);
    await demo.page.evaluate(web.countAnimationFrames);
    // The first frames' changes are shown and counted by now.
    await web.waitFrames(demo.page, 3);
    await demo.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const sample = () => demo.page.evaluate(() => ({
      asked: window.quorvaleneFrames.asked, timers: window.quorvaleneFrames.timers, frames: Module.stats.frames,
      presents: Module.stats.presents,
    }));
    const quiet = async (ms) => {
      const before = await sample();
      await new Promise((resolve) => setTimeout(resolve, ms));
      const after = await sample();
      return Object.fromEntries(Object.keys(after).map((k) => [k, after[k] - before[k]]));
    };
    const idle = await quiet(2000);
    assert.equal(idle.asked, 0, `an idle page asked for ${idle.asked} animation frames in 2 s`);
    assert.equal(idle.timers, 0, `an idle page set ${idle.timers} timers in 2 s`);
    assert.equal(idle.presents, 0, 'an idle page sent frames');
    assert.equal(idle.frames, 0, `an idle loop made ${idle.frames} frames in 2 s`);
    // A click beside the square changes nothing: the page's watch for a new
    // colour gives up soon after, and the page sleeps again.
    await demo.press('left', 5, 5);
    await demo.release('left', 5, 5);
    await new Promise((resolve) => setTimeout(resolve, 800));
    const afterMiss = await quiet(1000);
    assert.equal(afterMiss.asked, 0,
                 `after a click beside the square the page asked for ${afterMiss.asked} animation frames in 1 s`);
    assert.equal(afterMiss.timers, 0, `after a click beside the square the page set ${afterMiss.timers} timers in 1 s`);
    assert.equal(afterMiss.frames, 0, `after a click beside the square the loop made ${afterMiss.frames} frames in 1 s`);
    // A real second tab in front: not one wake-up once the page is hidden.
    const other = await browser.newPage();
    await other.bringToFront();
    await demo.page.waitForFunction(() => document.hidden);
    await new Promise((resolve) => setTimeout(resolve, 100));
    const hidden = await quiet(1000);
    assert.deepEqual(hidden, { asked: 0, timers: 0, frames: 0, presents: 0 }, 'a hidden page woke');
    await demo.page.bringToFront();
    await demo.page.waitForFunction(() => !document.hidden);
    await expectFirstClickPicks(demo, 'idle-click', 'a click after sleeping');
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
    await demo.page.evaluate(web.countAnimationFrames);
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
                                                          buttons, button: 0, pointerId: 1, pointerType: 'mouse',
                                                          bubbles: true }));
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

  // A 320 px wide phone (Galaxy S9+, ratio 4.5): the window fits the width,
  // nothing clipped and no grip; the frame is the desktop's at that size;
  // the hint speaks of taps and fingers, not of buttons and wheels.
  'narrow-phone': async (browser) => {
    const demo = await Demo.open(browser, { device: KnownDevices['Galaxy S9+'] });
    const layout = await demo.page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      const visible = [...document.querySelectorAll('p.hint')].filter((p) => p.offsetParent !== null);
      return { innerWidth, scale: visualViewport.scale, scrollWidth: document.documentElement.scrollWidth,
               canvas: box('quorvalene').toJSON(),
               frame: box('quorvalene-frame').toJSON(), hint: visible.map((p) => p.textContent).join(' '),
               heading: document.querySelector('h1').textContent };
    });
    // The phone's screen is 320 CSS pixels wide; a wider page would be
    // shrunk to fit or scroll sideways, both of which a phone does.
    const screen = KnownDevices['Galaxy S9+'].viewport.width;
    assert.ok(layout.canvas.left >= 0 && layout.canvas.right <= screen && layout.frame.right <= screen,
              `the window is clipped: ${JSON.stringify(layout)}`);
    assert.ok(layout.scrollWidth <= screen && layout.innerWidth === screen && layout.scale === 1,
              `the page does not fit the screen: ${JSON.stringify(layout)}`);
    assert.ok(layout.canvas.width >= 300, `the canvas shrank to ${layout.canvas.width} CSS pixels`);
    assert.equal(layout.heading, 'Quorvalene');
    assert.match(layout.hint, /Tap the square/);
    assert.doesNotMatch(layout.hint, /right button|wheel/i, 'a phone is told of a mouse');
    const { width: w, height: h } = await demo.size();
    assert.deepEqual([w, h], [Math.round(layout.canvas.width * 4.5), Math.round(layout.canvas.height * 4.5)]);
    expectSame(await demo.canvas(), replay('narrow', [...sized(w, h), 'shot expected.png']), 'frame on a 320 px phone');
    demo.checkNoErrors();
  },

  // Keyboard only: the canvas is reached with Tab and has a name and role;
  // Enter recolours the square (a click on it as drawn) and the live region
  // says so; the arrows are short right-drags, + and - wheel notches.
  'keyboard': async (browser) => {
    const demo = await Demo.open(browser);
    let tabs = 0;
    while (tabs < 5 && !(await demo.page.evaluate(() => document.activeElement.id === 'quorvalene'))) {
      await demo.page.keyboard.press('Tab');
      ++tabs;
    }
    assert.ok(tabs < 5, 'Tab never reached the canvas');
    const named = await demo.page.evaluate(() => {
      const c = document.getElementById('quorvalene');
      return [c.getAttribute('role'), c.getAttribute('aria-label'), document.querySelector('h1').textContent,
              document.getElementById('quorvalene-said').getAttribute('aria-live')];
    });
    assert.deepEqual(named, ['application', 'Quorvalene: a square on a blue ground', 'Quorvalene', 'polite']);
    const script = ['frame'];
    const said = () => demo.page.evaluate(() => document.getElementById('quorvalene-said').textContent);
    // Any point on the square gives the desktop's next colour.
    const onSquare = (image) => {
      for (let y = 0; y < image.height; ++y) {
        const x = firstSquarePixel(image, y);
        if (x >= 0 && x + 3 < image.width && !isBackground(image, x + 3, y) && y + 3 < image.height &&
            !isBackground(image, x + 3, y + 3)) return [x + 3, y + 3];
      }
      return null;
    };
    let p = onSquare(await demo.canvas());
    await demo.key('Enter');
    script.push(`ldown ${p[0]} ${p[1]}`, `lup ${p[0]} ${p[1]}`, 'frame');
    expectSame(await demo.canvas(), replay('key-enter', [...script, 'shot expected.png']), 'after Enter');
    await demo.page.waitForFunction(() => /^The square is now [a-z ]+ \(colour 1\)\.$/.test(
      document.getElementById('quorvalene-said').textContent), { timeout: 5000 });
    const drag = (dx, dy) => script.push('move 160 120', 'rdown 160 120', `move ${160 + dx} ${120 + dy}`,
                                         `rup ${160 + dx} ${120 + dy}`, 'frame');
    for (const [key, step] of [['ArrowLeft', () => drag(-24, 0)], ['ArrowLeft', () => drag(-24, 0)],
                               ['ArrowUp', () => drag(0, 4)], ['ArrowRight', () => drag(24, 0)],
                               ['ArrowDown', () => drag(0, -4)], ['ArrowDown', () => drag(0, -4)],
                               ['+', () => script.push('wheel 120', 'frame')], ['-', () => script.push('wheel -120', 'frame')],
                               ['+', () => script.push('wheel 120', 'frame')]]) {
      await demo.key(key);
      step();
    }
    const moved = await demo.canvas();
    expectSame(moved, replay('key-moves', [...script, 'shot expected.png']), 'after arrows, + and -');
    p = onSquare(moved);
    await demo.key('Space');
    script.push(`ldown ${p[0]} ${p[1]}`, `lup ${p[0]} ${p[1]}`, 'frame');
    expectSame(await demo.canvas(), replay('key-space', [...script, 'shot expected.png']), 'after Space');
    await demo.page.waitForFunction(() => /\(colour 2\)\.$/.test(document.getElementById('quorvalene-said').textContent),
                                    { timeout: 5000 });
    assert.ok((await said()).length > 0);
    demo.checkNoErrors();
  },

  // The full-screen control: the window fills the screen and the program
  // draws at that size; where full screen is refused, the window fills the
  // page's own window instead. Leaving gives the old size back.
  'fullscreen': async (browser) => {
    for (const refused of [false, true]) {
      const demo = await Demo.open(browser, { setUp: refused ? (page) => page.evaluateOnNewDocument(() => {
        Element.prototype.requestFullscreen = () => Promise.reject(new TypeError('refused'));
      }) : null });
      const what = refused ? 'filling the window' : 'full screen';
      await demo.page.click('#quorvalene-fullscreen');
      await demo.settle();
      const big = await demo.page.evaluate(() => ({ fullscreen: document.fullscreenElement !== null,
                                                    fill: document.getElementById('quorvalene-window').classList.contains('fill'),
                                                    label: document.getElementById('quorvalene-fullscreen').textContent,
                                                    innerWidth, innerHeight }));
      assert.deepEqual([big.fullscreen, big.fill, big.label], [!refused, refused, 'Leave full screen'], what);
      const size = await demo.size();
      assert.ok(size.css[0] >= big.innerWidth - 20 && size.css[1] >= big.innerHeight - 60,
                `${what}: the canvas is ${size.css} CSS pixels in a window of ${big.innerWidth}x${big.innerHeight}`);
      expectSame(await demo.canvas(), replay(`fullscreen-${refused}`, [...sized(size.width, size.height), 'shot expected.png']),
                 `frame when ${what}`);
      if (refused) await demo.page.keyboard.press('Escape');
      else await demo.page.click('#quorvalene-fullscreen');
      await demo.page.waitForFunction(() => document.getElementById('quorvalene').width === 320);
      await demo.settle();
      assert.deepEqual((await demo.size()).css, [320, 240], `after ${what}`);
      expectSame(await demo.canvas(), replay(`fullscreen-${refused}-back`,
                                             [...sized(size.width, size.height), 'size 320 240', 'frame', 'shot expected.png']),
                 `frame after ${what}`);
      demo.checkNoErrors();
      await demo.page.close();
    }
  },

  // A fast right-flick: the press, moves out of the canvas and the release
  // all come while the program sleeps, before its next frame. The page took
  // the pointer capture at the press, so the moves outside arrive and the
  // camera turns.
  'flick': async (browser) => {
    const demo = await Demo.open(browser, { setUp: (page) => page.evaluateOnNewDocument(web.holdAnimationFrames) });
    await demo.move(160, 120);
    // A click on the square puts its new colour at once; the release after
    // it waits for the next animation frame, which is held back, so the
    // program sleeps until it comes.
    await demo.page.evaluate(() => {
      window.quorvaleneHold(true);
      const canvas = document.getElementById('quorvalene');
      const r = canvas.getBoundingClientRect();
      for (const [type, buttons] of [['pointerdown', 1], ['pointerup', 0]]) {
        canvas.dispatchEvent(new PointerEvent(type, { clientX: r.left + 160.5, clientY: r.top + 100.5, buttons,
                                                      button: 0, pointerId: 1, pointerType: 'mouse', bubbles: true }));
      }
    });
    await demo.page.waitForFunction(() => window.quorvaleneHeld() > 0, { polling: 10 });
    const o = await demo.origin();
    await demo.page.mouse.down({ button: 'right' });
    await demo.page.mouse.move(o.x + 100.5, o.y + 120.5);
    await demo.page.mouse.move(o.x - 9.5, o.y + 300.5);  // left of and below the canvas
    await demo.page.mouse.up({ button: 'right' });
    await demo.page.evaluate(() => window.quorvaleneHold(false));
    await web.waitFrames(demo.page, 3);
    const expected = replay('flick', ['frame', 'move 160 120', 'frame', 'ldown 160 100', 'frame', 'lup 160 100',
                                      'rdown 160 120', 'move 100 120', 'move -10 300', 'rup -10 300', 'frame',
                                      'shot expected.png']);
    expectSame(await demo.canvas(), expected, 'after a flick out of the canvas');
    demo.checkNoErrors();
  },

  // The window resized while the page is hidden and back before it shows:
  // the canvas was blanked (and stretched twice) in between, so the first
  // frame after showing is sent whole, though the program's frame is the
  // one it drew before hiding.
  'hide-resize-show': async (browser) => {
    const demo = await Demo.open(browser);
    const resize = (w, h) => demo.page.evaluate((width, height) => {
      const frame = document.getElementById('quorvalene-frame');
      frame.style.width = `${width}px`;
      frame.style.height = `${height}px`;
    }, w, h);
    await demo.setHidden(true);
    await web.waitFrames(demo.page, 3);
    await resize(40, 30);
    await web.waitFrames(demo.page, 3);
    await resize(320, 240);
    await web.waitFrames(demo.page, 3);
    await demo.setHidden(false);
    expectSame(await demo.canvas(), replay('hide-resize-show', ['frame', 'size 40 30', 'size 320 240', 'frame',
                                                                'shot expected.png']),
               'after a resize and back while hidden');
    demo.checkNoErrors();
  },

  // A loading line until the first frame (here the .wasm is held back for
  // a second and a half, as on a slow network), over a page with its
  // heading; then the program and no line.
  'loading': async (browser) => {
    const page = await browser.newPage();
    const errors = web.watchErrors(page);
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/quorvalene.wasm') setTimeout(() => request.continue(), 1500);
      else request.continue();
    });
    await page.goto(Demo.prototype.server.url, { waitUntil: 'domcontentloaded' });
    const state = () => page.evaluate(() => {
      const loading = document.getElementById('quorvalene-loading');
      return { loading: loading.offsetParent !== null ? loading.textContent : null,
               heading: document.querySelector('h1').offsetParent !== null,
               message: document.getElementById('quorvalene-message').textContent,
               frames: window.Module && Module.stats ? Module.stats.presents : 0 };
    });
    const early = await state();
    assert.deepEqual(early, { loading: 'Loading Quorvalene…', heading: true, message: '', frames: 0 }, 'while loading');
    await web.waitFrames(page, 3, 20000);
    const late = await state();
    assert.equal(late.loading, null, 'the loading line stayed after the first frame');
    assert.equal(late.message, '');
    assert.ok(late.frames > 0);
    assert.deepEqual(errors, []);
    await page.close();
  },

  // Every way the page can fail to start shows one plain line (no
  // developer's message, nothing cut), takes the loading line down, and
  // leaves no console error but the browser's own note of the request that
  // failed. A .wasm with another type than application/wasm runs without a
  // word.
  'load-failures': async (browser) => {
    const wasm = fs.readFileSync(path.join(options.web, 'quorvalene.wasm'));
    const intercept = (file, answer) => async (page) => {
      await page.setRequestInterception(true);
      page.on('request', (request) => (new URL(request.url()).pathname === file ? answer(request) : request.continue()));
    };
    const failed = /^Failed to load resource: /;
    const rows = [
      // what, set-up, the line (null: the program runs), console errors allowed
      ['no WebAssembly in the browser', (page) => page.evaluateOnNewDocument(() => { delete window.WebAssembly; }),
       /^Quorvalene could not start: this browser cannot run WebAssembly\.$/, []],
      ['quorvalene.wasm missing (404)', intercept('/quorvalene.wasm', (r) => r.respond({ status: 404, body: '' })),
       /^Quorvalene could not start: the page is incomplete on the server \(quorvalene\.wasm is missing\)\.$/, [failed]],
      ['quorvalene.wasm refused (500)', intercept('/quorvalene.wasm', (r) => r.respond({ status: 500, body: '' })),
       /^Quorvalene could not start: the server did not send quorvalene\.wasm \(HTTP 500\)\.$/, [failed]],
      ['quorvalene.wasm cut short', intercept('/quorvalene.wasm', (r) => r.respond({
        status: 200, contentType: 'application/wasm', body: wasm.subarray(0, wasm.length >> 1) })),
       /^Quorvalene could not start: quorvalene\.wasm is damaged or incomplete\. /, []],
      ['quorvalene.wasm not wasm at all', intercept('/quorvalene.wasm', (r) => r.respond({
        status: 200, contentType: 'application/wasm', body: '<html>oops</html>' })),
       /^Quorvalene could not start: quorvalene\.wasm is damaged or incomplete\. /, []],
      ['connection reset on quorvalene.wasm', intercept('/quorvalene.wasm', (r) => r.abort('connectionreset')),
       /^Quorvalene could not start: quorvalene\.wasm could not be downloaded\. Check the connection/, [failed]],
      ['offline for quorvalene.wasm', intercept('/quorvalene.wasm', (r) => r.abort('internetdisconnected')),
       /^Quorvalene could not start: quorvalene\.wasm could not be downloaded\. Check the connection/, [failed]],
      // The server answers, so it is not the connection: the page there is incomplete.
      ['quorvalene.js missing', intercept('/quorvalene.js', (r) => r.respond({ status: 404, body: '' })),
       /^Quorvalene could not start: the page is incomplete on the server \(quorvalene\.js is missing\)\.$/, [failed]],
      ['connection reset on quorvalene.js', intercept('/quorvalene.js', (r) => r.abort('connectionreset')),
       /^Quorvalene could not start: quorvalene\.js could not be downloaded\. Check the connection/, [failed]],
      // Plain words first: it has to come from a web server; the developer's hint after.
      ['opened from disk (file://)', null, /^Quorvalene must be opened from a web server, not as a file \(developers: make serve\)\.$/, []],
      ['JavaScript off', (page) => page.setJavaScriptEnabled(false),
       /^Quorvalene needs JavaScript: turn it on for this page and reload\.$/, []],
      ['quorvalene.wasm as application/octet-stream', intercept('/quorvalene.wasm', (r) => r.respond({
        status: 200, contentType: 'application/octet-stream', body: wasm })), null, []],
    ];
    for (const [what, setUp, line, allowed] of rows) {
      const page = await browser.newPage();
      const errors = [];
      page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
      page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
      if (setUp) await setUp(page);
      const url = setUp === null ? pathToFileURL(path.resolve(options.web, 'index.html')).href : Demo.prototype.server.url;
      await page.goto(url);
      if (line === null) {
        await web.waitFrames(page, 3, 20000);
      } else {
        await page.waitForFunction(() => {
          const m = document.getElementById('quorvalene-message');
          const n = document.getElementById('quorvalene-noscript');
          return m.textContent !== '' || (n && n.offsetParent !== null);
        }, { timeout: 20000 }).catch(() => {});
      }
      const shown = await page.evaluate(() => {
        const noscript = document.getElementById('quorvalene-noscript');
        const m = noscript && noscript.offsetParent !== null ? noscript : document.getElementById('quorvalene-message');
        const loading = document.getElementById('quorvalene-loading');
        return { text: m.textContent, height: m.getBoundingClientRect().height, line: parseFloat(getComputedStyle(m).lineHeight),
                 loading: loading.offsetParent !== null, frames: window.Module && Module.stats ? Module.stats.presents : 0 };
      });
      if (line === null) {
        assert.equal(shown.text, '', `${what}: a line while the program runs`);
        assert.ok(shown.frames > 0, `${what}: the program does not run`);
      } else {
        assert.match(shown.text, line, `${what}: ${shown.text}`);
        assert.doesNotMatch(shown.text, /…|Aborted|ASSERTIONS|CompileError|MIME|undefined/, `${what}: ${shown.text}`);
        assert.ok(shown.height <= shown.line * 1.5, `${what}: the line is not one line: ${JSON.stringify(shown)}`);
      }
      assert.equal(shown.loading, false, `${what}: the loading line stayed`);
      const unexplained = errors.filter((e) => !allowed.some((pattern) => pattern.test(e)));
      assert.deepEqual(unexplained, [], `${what}: console errors`);
      await page.close();
    }
  },
};

// --- Running them.

async function main() {
  options = web.parseCaseArgs('browser_test', cases, process.argv.slice(2));
  options.golden = options.golden || path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'golden');
  await web.runCases(cases, options, (server) => { Demo.prototype.server = server; });
}

main().catch((error) => {
  console.error(`browser_test: ${error.stack || error}`);
  process.exit(1);
});
