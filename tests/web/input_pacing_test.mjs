// The page's input and pacing where they meet, in Debian's headless chromium
// (served by scripts/serve-web.py): input and resizes that arrive while a
// present waits for its refresh, a short finger drag, a held key. Every
// expected picture is the desktop program's for the same input (the replay
// tool), so the page must show the desktop's frames bit for bit.
//
//   node input_pacing_test.mjs --web DIR --replay QUORVALENE_REPLAY --out DIR [--case NAME]
//
// Exit status: 0 when every case passed, 1 when one failed, 2 for a bad
// command line or a web build that is not there.
import assert from 'node:assert/strict';
import path from 'node:path';

import { KnownDevices } from 'puppeteer-core';

import * as web from './support.mjs';

let options;
let server;

// The desktop program's picture after a replay script.
function replay(name, lines) {
  return web.replayPicture(options.replay, path.join(options.out, name), [...lines, 'shot expected.png']);
}

function expectSame(actual, expected, what) {
  web.expectSamePicture(actual, expected, what, options.out);
}

async function open(browser, { device = null, setUp = null } = {}) {
  const page = await browser.newPage();
  const errors = web.watchErrors(page);
  if (setUp) await page.evaluateOnNewDocument(setUp);
  if (device) await page.emulate(device);
  else await page.setViewport({ width: 800, height: 600 });
  await page.goto(server.url);
  await web.waitFrames(page, 3);
  return { page, errors };
}

// Runs in the page: notes every present into the program's canvas with the
// colour it puts at (160, 100).
function notePresents() {
  window.quorvalenePresents = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    if (this.canvas.id === 'quorvalene') {
      const i = (100 * image.width + 160) * 4;
      window.quorvalenePresents.push({ present: Module.stats.presents, colour: Array.from(image.data.slice(i, i + 3)) });
    }
    return put.call(this, image, ...rest);
  };
}

// Runs in the page: dispatches mouse input on the canvas, [type, button,
// buttons, x, y] in client pixels (ratio 1), all in this task; with `hold`,
// the program's animation frames are held back first.
function dispatchMouse(events, hold = false) {
  if (hold) {
    window.quorvaleneHold(true);
    window.quorvalenePresents.length = 0;
  }
  const canvas = document.getElementById('quorvalene');
  const r = canvas.getBoundingClientRect();
  for (const [type, button, buttons, x, y] of events) {
    canvas.dispatchEvent(new PointerEvent(type, { clientX: r.left + x + 0.5, clientY: r.top + y + 0.5, button, buttons,
                                                  pointerId: 1, pointerType: 'mouse', bubbles: true }));
  }
}
const leftClick = (x, y) => [['pointerdown', 0, 1, x, y], ['pointerup', 0, 0, x, y]];

// A change after a quiet spell (`events`) goes to the canvas at once; the
// present after it then waits for the next refresh, here held back.
async function changeThenHold(page, events) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  await page.evaluate(dispatchMouse, events, true);
  await page.waitForFunction(() => window.quorvaleneHeld() > 0, { polling: 10 });
  assert.equal(await page.evaluate(() => window.quorvalenePresents.length), 1, 'the first change was not put at once');
}

const cases = {
  // Input queued while a present waits for its refresh: a drag and two more
  // clicks. When the refresh comes the loop draws one frame of all of it:
  // only the newest goes to the canvas, and at that refresh.
  'held-input-newest-wins': async (browser) => {
    const { page, errors } = await open(browser, { setUp: web.holdAnimationFrames });
    await page.evaluate(notePresents);
    await changeThenHold(page, leftClick(160, 100));
    const drag = [['pointerdown', 2, 2, 160, 120], ['pointermove', -1, 2, 140, 120], ['pointermove', -1, 2, 110, 125],
                  ['pointermove', -1, 2, 90, 130], ['pointerup', 2, 0, 90, 130]];
    await page.evaluate(dispatchMouse, [...leftClick(160, 100), ...drag, ...leftClick(150, 110)]);
    // Nothing reaches the canvas while the refresh is held back.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    assert.equal(await page.evaluate(() => window.quorvalenePresents.length), 1, 'a frame went while the refresh was held');
    await page.evaluate(() => window.quorvaleneHold(false));
    await web.waitFrames(page, 4);
    const presents = await page.evaluate(() => window.quorvalenePresents.map((p) => p.present));
    assert.deepEqual([...new Set(presents)].length, 2, `presents after the first click: ${JSON.stringify(presents)}`);
    const script = ['frame', 'ldown 160 100', 'lup 160 100', 'frame', 'ldown 160 100', 'lup 160 100', 'rdown 160 120',
                    'move 140 120', 'move 110 125', 'move 90 130', 'rup 90 130', 'ldown 150 110', 'lup 150 110', 'frame'];
    expectSame(await web.readCanvas(page), replay('held-input', script), 'after input queued behind a held refresh');
    // The colour of the second click never reached the canvas.
    const second = web.pixelAt(replay('held-input-second', ['frame', 'ldown 160 100', 'lup 160 100', 'ldown 160 100',
                                                            'lup 160 100', 'frame']), 160, 100);
    const colours = await page.evaluate(() => window.quorvalenePresents.map((p) => p.colour.join()));
    assert.ok(!colours.includes(second.join()), `the older input's frame reached the canvas: ${colours}`);
    assert.deepEqual(errors, []);
  },

  // The canvas resized to 40 x 30 and back while a present waits: the
  // canvas was blanked and the old picture stretched down and up again, so
  // the program's next frame is sent whole, though it is the picture the
  // canvas had before (a turned camera survives a resize; a colour would not).
  'resize-while-held': async (browser) => {
    const { page, errors } = await open(browser, { setUp: web.holdAnimationFrames });
    await page.evaluate(notePresents);
    await changeThenHold(page, [['pointerdown', 2, 2, 160, 120], ['pointermove', -1, 2, 120, 120],
                                ['pointerup', 2, 0, 120, 120]]);
    for (const [w, h] of [[40, 30], [320, 240]]) {
      await page.evaluate((width, height) => {
        const frame = document.getElementById('quorvalene-frame');
        frame.style.width = `${width}px`;
        frame.style.height = `${height}px`;
      }, w, h);
      await page.waitForFunction((width) => document.getElementById('quorvalene').width === width, { polling: 10 }, w);
    }
    await page.evaluate(() => window.quorvaleneHold(false));
    await web.waitFrames(page, 4);
    expectSame(await web.readCanvas(page), replay('resize-held', ['frame', 'rdown 160 120', 'frame', 'move 120 120', 'frame',
                                                                  'rup 120 120', 'size 40 30', 'size 320 240', 'frame']),
               'after a resize there and back while a present waited');
    assert.deepEqual(errors, []);
  },

  // A finger dragged 20 CSS pixels from the square (past the 10 px a tap may
  // wander): the camera turns, and the square keeps its colour.
  'short-finger-drag': async (browser) => {
    const { page, errors } = await open(browser, { device: KnownDevices['Pixel 5'] });
    const { ratio, width, height, origin } = await page.evaluate(() => {
      const c = document.getElementById('quorvalene');
      const r = c.getBoundingClientRect();
      return { ratio: c.width / r.width, width: c.width, height: c.height, origin: [r.left, r.top] };
    });
    const on = [Math.round(160 * ratio), Math.round(100 * ratio)];
    const to = [on[0] + Math.round(20 * ratio), on[1]];
    const cdp = await page.createCDPSession();
    const touch = async (type, points) => {
      await cdp.send('Input.dispatchTouchEvent', {
        type, touchPoints: points.map(([x, y]) => ({ x: origin[0] + (x + 0.5) / ratio, y: origin[1] + (y + 0.5) / ratio, id: 0 })),
      });
      await web.waitFrames(page, 2);
    };
    await touch('touchStart', [on]);
    await touch('touchMove', [to]);
    await touch('touchEnd', []);
    const script = ['frame', `size ${width} ${height}`, 'frame', `move ${on[0]} ${on[1]}`, `rdown ${on[0]} ${on[1]}`,
                    `move ${to[0]} ${to[1]}`, 'frame', `rup ${to[0]} ${to[1]}`, 'frame'];
    const shown = await web.readCanvas(page);
    expectSame(shown, replay('short-drag', script), 'after a 20 CSS px finger drag');
    const untouched = replay('short-drag-start', ['frame', `size ${width} ${height}`, 'frame']);
    assert.ok(web.countDifferences(shown, untouched) > 0, 'the camera did not turn');
    assert.deepEqual(errors, []);
  },

  // Enter, then Space, each held down (the browser repeats the key): one
  // new colour each, not one per repeat.
  'held-key': async (browser) => {
    const { page, errors } = await open(browser);
    await page.focus('#quorvalene');
    const script = ['frame'];
    for (const [key, colours] of [['Enter', 1], ['Space', 2]]) {
      for (let i = 0; i < 5; ++i) {
        await page.keyboard.down(key);  // the second and later are repeats
        await web.waitFrames(page, 2);
      }
      await page.keyboard.up(key);
      await web.waitFrames(page, 2);
      script.push('ldown 160 100', 'lup 160 100', 'frame');
      expectSame(await web.readCanvas(page), replay(`held-${key}`, script), `after holding ${key} (colour ${colours})`);
    }
    assert.deepEqual(errors, []);
  },
};

async function main() {
  options = web.parseCaseArgs('input_pacing_test', cases, process.argv.slice(2));
  await web.runCases(cases, options, (started) => { server = started; });
}

main().catch((error) => {
  console.error(`input_pacing_test: ${error.stack || error}`);
  process.exit(1);
});
