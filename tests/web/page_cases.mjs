// The page as people meet it, in Debian's headless chromium: the square's
// colour across a tab switch and Back, controls a finger can hit, focus
// where the keys work, a load that stalls, the picture's place reserved
// from the start, reduced motion, every viewport both ways round, the
// keyboard line where a keyboard is likely, the canvas within the
// browser's limits, and axe-core's audit. Expected pictures come from the
// desktop program (the replay tool), as in browser_test.mjs.
//
//   node page_cases.mjs --web DIR --replay QUORVALENE_REPLAY --out DIR [--case NAME]
//
// Exit status: 0 when every case passed, 1 when one failed, 2 for a bad
// command line or a web build that is not there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { KnownDevices } from 'puppeteer-core';

import * as web from './support.mjs';


let options;
let server;

// The desktop program's picture after the replay script `lines`.
function replay(name, lines) {
  const folder = path.join(options.out, name);
  fs.mkdirSync(folder, { recursive: true });
  const script = path.join(folder, 'input.replay');
  fs.writeFileSync(script, [...lines, 'shot expected.png'].join('\n') + '\n');
  execFileSync(options.replay, ['--out', folder, script], { stdio: ['ignore', 'ignore', 'inherit'] });
  return web.readPng(path.join(folder, 'expected.png'));
}

async function expectPicture(page, name, lines, what) {
  await web.waitFrames(page, 3);
  const shown = await web.readCanvas(page);
  const expected = replay(name, lines);
  const differ = web.countDifferences(shown, expected);
  if (differ !== 0) {
    web.writePng(path.join(options.out, `${name}.actual.png`), shown);
    web.writePng(path.join(options.out, `${name}.expected.png`), expected);
  }
  assert.equal(differ, 0, `${what}: ${differ < 0 ? `canvas ${shown.width}x${shown.height}, expected ${expected.width}x${expected.height}`
    : `${differ} pixels differ`} (pictures in ${options.out})`);
}

// A new page, its errors watched, set up and sized for the page to load.
async function newPage(browser, { device = null, viewport = { width: 800, height: 600 }, setUp = null }) {
  const page = await browser.newPage();
  const errors = web.watchErrors(page);
  if (setUp) await setUp(page);
  if (device) await page.emulate(device);
  else await page.setViewport(viewport);
  return { page, errors };
}

// A page with the program running: `device` a KnownDevices profile, or a
// viewport; `setUp(page)` runs before it loads.
async function open(browser, how = {}) {
  const { page, errors } = await newPage(browser, how);
  await page.goto(server.url);
  await web.waitFrames(page, 3);
  return { page, errors };
}

// A page whose quorvalene.wasm is held back until `release()` (never, if
// it is not called): the page as it is while loading.
async function openLoading(browser, how = {}) {
  const { page, errors } = await newPage(browser, how);
  let held = null;
  const asked = new Promise((resolve) => {
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/quorvalene.wasm') {
        held = request;
        resolve();
      } else {
        request.continue();
      }
    });
  });
  await page.setRequestInterception(true);
  await page.goto(server.url, { waitUntil: 'domcontentloaded' });
  await asked;
  return { page, errors, release: () => held.continue() };
}

const clickSquare = async (page) => {
  const o = await page.evaluate(() => {
    const r = document.getElementById('quorvalene').getBoundingClientRect();
    return { x: r.left, y: r.top };
  });
  await page.mouse.click(o.x + 160.5, o.y + 100.5);
  await web.waitFrames(page, 3);
};
const kClicked = ['frame', 'move 160 100', 'ldown 160 100', 'lup 160 100', 'frame'];
const said = (page) => page.evaluate(() => document.getElementById('quorvalene-said').textContent);
const setHidden = web.setHidden;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The window's box and what stands around it, in CSS pixels, at the top
// of the page.
function layout() {
  const box = (element) => element.getBoundingClientRect().toJSON();
  const shown = (element) => element.offsetParent !== null && getComputedStyle(element).visibility === 'visible';
  return {
    innerWidth, innerHeight, scrollX, scrollY,
    bar: box(document.getElementById('quorvalene-bar')),
    frame: box(document.getElementById('quorvalene-frame')),
    frameShown: shown(document.getElementById('quorvalene-frame')),
    canvas: box(document.getElementById('quorvalene')),
    loading: shown(document.getElementById('quorvalene-loading')) ? box(document.getElementById('quorvalene-loading')) : null,
    hints: [...document.querySelectorAll('p.hint')].filter((p) => shown(p) && p.textContent !== '').map(box),
    keys: shown(document.getElementById('quorvalene-keys')),
    button: box(document.getElementById('quorvalene-fullscreen')),
  };
}

const kPhones = ['Galaxy S9+', 'iPhone SE', 'Pixel 5', 'iPhone 13 Pro Max', 'iPad'];

const cases = {
  // The square keeps its colour while the page is hidden (emulated, a real
  // second tab, Back from another page out of the back/forward cache) and
  // the live region still names it; a real new size makes the device anew,
  // and then the live region says the square is white again.
  'colour-kept': async (browser) => {
    const { page, errors } = await open(browser);
    await clickSquare(page);
    await expectPicture(page, 'kept-click', kClicked, 'after a click on the square');
    await page.waitForFunction(() => /\(colour 1\)\.$/.test(document.getElementById('quorvalene-said').textContent),
                               { timeout: 5000 });
    const colour = await said(page);
    const resizes = () => page.evaluate(() => Module.stats.frames);
    await setHidden(page, true);
    await web.waitFrames(page, 2).catch(() => {});
    await sleep(200);
    await setHidden(page, false);
    await expectPicture(page, 'kept-hidden', kClicked, 'after the page was hidden and shown');
    const other = await browser.newPage();
    await other.bringToFront();
    await page.waitForFunction(() => document.hidden);
    await sleep(300);
    await page.bringToFront();
    await page.waitForFunction(() => !document.hidden);
    await expectPicture(page, 'kept-tab', kClicked, 'after another tab');
    await other.close();
    // Away to another page of the site and Back: the page comes out of the
    // back/forward cache as it was.
    await page.evaluate(() => {
      window.quorvaleneMark = 1;
      window.addEventListener('pageshow', (e) => { window.quorvalenePersisted = e.persisted; });
    });
    await page.goto(`${server.url}elsewhere`);
    await page.goBack();
    const back = await page.evaluate(() => ({ mark: window.quorvaleneMark, persisted: window.quorvalenePersisted }));
    assert.deepEqual(back, { mark: 1, persisted: true }, 'Back did not restore the page from the back/forward cache');
    await expectPicture(page, 'kept-back', kClicked, 'after Back from another page');
    assert.equal(await said(page), colour, 'the live region changed while the colour stayed');
    assert.ok(await resizes() > 0);
    // A real size change is a desktop resize: a new device, a white square.
    await page.evaluate(() => {
      const frame = document.getElementById('quorvalene-frame');
      frame.style.width = '400px';
      frame.style.height = '300px';
    });
    await expectPicture(page, 'kept-resized', [...kClicked, 'size 400 300', 'frame'], 'after a real resize');
    await page.waitForFunction(() => /white again/.test(document.getElementById('quorvalene-said').textContent),
                               { timeout: 5000 });
    assert.doesNotMatch(await said(page), /colour 1/);
    // The request for the other page is a 404 of the server's: no error of the page's.
    assert.deepEqual(errors.filter((e) => !/elsewhere|Failed to load resource/.test(e)), []);
  },

  // "Full screen" is at least 44 CSS pixels both ways on touch screens.
  'touch-targets': async (browser) => {
    for (const name of kPhones) {
      const { page, errors } = await open(browser, { device: KnownDevices[name] });
      const { button } = await page.evaluate(layout);
      assert.ok(button.height >= 44 && button.width >= 44, `${name}: "Full screen" is ${button.width}x${button.height}`);
      assert.deepEqual(errors, []);
      await page.close();
    }
  },

  // Going into full screen (or filling the window where it is refused) and
  // out again leaves the focus on the picture: the keys work at once.
  'fullscreen-focus': async (browser) => {
    for (const refused of [false, true]) {
      const { page, errors } = await open(browser, { setUp: refused ? (p) => p.evaluateOnNewDocument(() => {
        Element.prototype.requestFullscreen = () => Promise.reject(new TypeError('refused'));
      }) : null });
      const what = refused ? 'filling the window' : 'full screen';
      const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
      await page.click('#quorvalene-fullscreen');
      await page.waitForFunction(() => document.getElementById('quorvalene').width > 320);
      await web.waitFrames(page, 3);
      assert.equal(await focused(), 'quorvalene', `${what}: the focus is not on the picture`);
      const size = await page.evaluate(() => [document.getElementById('quorvalene').width,
                                              document.getElementById('quorvalene').height]);
      await page.keyboard.press('+');
      const script = ['frame', `size ${size[0]} ${size[1]}`, 'frame', 'wheel 120', 'frame'];
      await expectPicture(page, `focus-${refused}`, script, `a key right after ${what}`);
      await page.click('#quorvalene-fullscreen');
      await page.waitForFunction(() => document.getElementById('quorvalene').width === 320);
      await web.waitFrames(page, 3);
      assert.equal(await focused(), 'quorvalene', `after ${what}: the focus is not on the picture`);
      await page.keyboard.press('-');
      await expectPicture(page, `focus-${refused}-back`, [...script, 'size 320 240', 'frame', 'wheel -120', 'frame'],
                          `a key right after leaving ${what}`);
      assert.deepEqual(errors, []);
      await page.close();
    }
  },

  // A .wasm that does not come: no word for the first seconds, then after
  // ten with no progress the loading line says it is taking long and what
  // to do, and goes on waiting; when the file comes at last, it runs.
  'slow-load': async (browser) => {
    const { page, errors, release } = await openLoading(browser);
    const state = () => page.evaluate(() => ({
      slow: document.getElementById('quorvalene-slow').textContent,
      loading: document.getElementById('quorvalene-loading').offsetParent !== null,
      message: document.getElementById('quorvalene-message').textContent,
    }));
    await sleep(5000);
    assert.deepEqual(await state(), { slow: '', loading: true, message: '' }, 'after 5 s');
    await page.waitForFunction(() => document.getElementById('quorvalene-slow').textContent !== '', { timeout: 15000 });
    const slow = await state();
    assert.match(slow.slow, /taking long/);
    assert.match(slow.slow, /Keep waiting|reload/);
    assert.equal(slow.loading, true, 'the loading line went');
    assert.equal(slow.message, '', 'a stalled load was called a failure');
    release();
    await web.waitFrames(page, 3, 20000);
    assert.equal((await state()).loading, false);
    assert.deepEqual(errors, []);
  },

  // While loading, the picture's place is shown with the loading line in it
  // and the hints right under it; after a failure there is neither the
  // place nor hints for a picture that will not come.
  'hints-with-picture': async (browser) => {
    for (const device of [null, KnownDevices['Pixel 5']]) {
      const { page, release } = await openLoading(browser, { device });
      const at = await page.evaluate(layout);
      assert.ok(at.frameShown, 'the picture\'s place is not shown while loading');
      assert.ok(at.loading && at.loading.top >= at.frame.top && at.loading.bottom <= at.frame.bottom + 0.5 &&
                at.loading.height >= at.canvas.height - 0.5, `the loading line is not in the picture's place: ${JSON.stringify(at)}`);
      assert.ok(at.hints.length > 0 && at.hints[0].top - at.frame.bottom < 24,
                `the hints stand apart from the picture's place: ${JSON.stringify(at)}`);
      release();
      await web.waitFrames(page, 3, 20000);
      const running = await page.evaluate(layout);
      assert.deepEqual(running.hints[0], at.hints[0], 'the hints moved when the picture came');
      await page.close();
    }
    for (const answer of [(r) => r.respond({ status: 404, body: '' }), (r) => r.abort('internetdisconnected')]) {
      const page = await browser.newPage();
      await page.setRequestInterception(true);
      page.on('request', (r) => (new URL(r.url()).pathname === '/quorvalene.wasm' ? answer(r) : r.continue()));
      await page.goto(server.url);
      await page.waitForFunction(() => document.getElementById('quorvalene-message').textContent !== '');
      const at = await page.evaluate(() => ({
        hints: [...document.querySelectorAll('p.hint')].filter((p) => p.offsetParent !== null).length,
        window: document.getElementById('quorvalene-window').getBoundingClientRect().height,
      }));
      assert.deepEqual(at, { hints: 0, window: 0 }, 'after a failure');
      await page.close();
    }
  },

  // Nothing moves when the first frame comes (layout shift 0), on a desktop
  // and on phones both ways round, with the .wasm held back so the loading
  // line shows first.
  'no-layout-shift': async (browser) => {
    for (const device of [null, KnownDevices['Pixel 5'], KnownDevices['Galaxy S9+ landscape']]) {
      const { page, release } = await openLoading(browser, {
        device,
        setUp: (p) => p.evaluateOnNewDocument(() => {
          window.quorvaleneShifts = [];
          new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) {
              if (!entry.hadRecentInput) window.quorvaleneShifts.push(entry.value);
            }
          }).observe({ type: 'layout-shift', buffered: true });
        }),
      });
      await sleep(300);
      release();
      await web.waitFrames(page, 5, 20000);
      await sleep(300);
      const shifts = await page.evaluate(() => window.quorvaleneShifts);
      assert.deepEqual(shifts, [], `${device ? device.name : 'desktop'}: the page moved`);
      await page.close();
    }
  },

  // The loading spinner turns, except where the system asks for less motion.
  'reduced-motion': async (browser) => {
    for (const [motion, animation] of [['no-preference', 'turn'], ['reduce', 'none']]) {
      const { page, release } = await openLoading(browser, {
        setUp: (p) => p.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: motion }]),
      });
      const turning = await page.evaluate(() => getComputedStyle(
        document.querySelector('#quorvalene-loading > span'), '::before').animationName);
      assert.equal(turning, animation, `prefers-reduced-motion: ${motion}`);
      release();
      await page.close();
    }
  },

  // The whole window (its bar and the picture) is inside the viewport at the
  // top of the page on every phone both ways round and on small desktops;
  // the program draws at the size it has there.
  'fits-viewport': async (browser) => {
    const profiles = kPhones.flatMap((name) => [[name, { device: KnownDevices[name] }],
                                                [`${name} landscape`, { device: KnownDevices[`${name} landscape`] }]]);
    profiles.push(['1366 x 768', { viewport: { width: 1366, height: 768 } }],
                  ['laptop 1280 x 720 at 1.5', { viewport: { width: 1280, height: 720, deviceScaleFactor: 1.5 } }]);
    for (const [name, how] of profiles) {
      const { page, errors } = await open(browser, how);
      const at = await page.evaluate(layout);
      assert.ok(at.bar.top >= 0 && at.frame.left >= 0 && at.frame.right <= at.innerWidth + 0.01 &&
                at.frame.bottom <= at.innerHeight + 0.01 && at.scrollY === 0,
                `${name}: the window is cut: ${JSON.stringify(at)}`);
      assert.ok(at.canvas.height >= 120, `${name}: the picture is only ${at.canvas.height} CSS pixels tall`);
      if (name === 'Galaxy S9+ landscape') {
        const size = await page.evaluate(() => [document.getElementById('quorvalene').width,
                                                document.getElementById('quorvalene').height]);
        await expectPicture(page, 'fits-s9-landscape', ['frame', `size ${size[0]} ${size[1]}`, 'frame'],
                            `${name}: the frame`);
      }
      assert.deepEqual(errors, []);
      await page.close();
    }
  },

  // The keys' line shows beside a mouse or touchpad, not on a phone without
  // a keyboard; the picture keeps the keys as its description everywhere.
  'keyboard-line': async (browser) => {
    for (const [name, how, shown] of [['desktop', {}, true], ...kPhones.slice(0, 3).map((n) => [n, { device: KnownDevices[n] }, false])]) {
      const { page } = await open(browser, how);
      const at = await page.evaluate(layout);
      assert.equal(at.keys, shown, `${name}: the keys' line`);
      const description = await page.evaluate(() => {
        const id = document.getElementById('quorvalene').getAttribute('aria-describedby');
        return document.getElementById(id).textContent;
      });
      assert.match(description, /arrows/);
      const tree = await page.accessibility.snapshot({ interestingOnly: false });
      const find = (node) => (node.role === 'application' ? node : (node.children || []).map(find).find(Boolean));
      assert.match((find(tree) || {}).description || '', /arrows/, `${name}: the picture's description`);
      await page.close();
    }
  },

  // The canvas stays within what the browser accepts (16,384 pixels a side)
  // and a pixel budget, keeping its shape, however large the window; the
  // program's memory, which can only grow, stays near what that budget
  // needs through a drag to an enormous window and back.
  'canvas-limits': async (browser) => {
    const { page, errors } = await open(browser, { viewport: { width: 1200, height: 900, deviceScaleFactor: 4 } });
    const sizeTo = async (w, h) => {
      await page.evaluate((width, height) => {
        const frame = document.getElementById('quorvalene-frame');
        frame.style.maxWidth = frame.style.maxHeight = 'none';
        frame.style.width = `${width}px`;
        frame.style.height = `${height}px`;
      }, w, h);
      await web.waitFrames(page, 3);
      return page.evaluate(() => {
        const c = document.getElementById('quorvalene');
        const r = c.getBoundingClientRect();
        return { width: c.width, height: c.height, css: [r.width, r.height], memory: Module.memoryBytes(),
                 presents: Module.stats.presents };
      });
    };
    const start = await sizeTo(320, 240);
    assert.deepEqual([start.width, start.height], [1280, 960]);
    // A drag of the corner out to 4100 x 3075 CSS pixels (16,400 x 12,300
    // device pixels) in 24 steps, then back.
    let peak = start.memory, last = null;
    for (let i = 1; i <= 24; ++i) {
      last = await sizeTo(Math.round(320 + (4100 - 320) * i / 24), Math.round(240 + (3075 - 240) * i / 24));
      assert.ok(last.width <= 16384 && last.height <= 16384, `the canvas is ${last.width}x${last.height}`);
      peak = Math.max(peak, last.memory);
    }
    const budget = await page.evaluate(() => Math.max(3840 * 2160, Math.round(screen.width * 4) * Math.round(screen.height * 4)));
    assert.ok(last.width * last.height <= budget, `${last.width}x${last.height} is over the budget of ${budget} pixels`);
    assert.ok(Math.abs(last.width / last.height - 4 / 3) < 0.01, `the canvas lost its shape: ${last.width}x${last.height}`);
    // The program draws at the capped size and the centre is the square.
    const centre = await page.evaluate(() => {
      const c = document.getElementById('quorvalene');
      const copy = document.createElement('canvas');
      copy.width = copy.height = 1;
      const context = copy.getContext('2d', { willReadFrequently: true });
      context.drawImage(c, c.width / 2, c.height * 100 / 240, 1, 1, 0, 0, 1, 1);
      return Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));
    });
    assert.deepEqual(centre, [255, 255, 255], 'no square at the capped size');
    const back = await sizeTo(320, 240);
    console.log(`canvas-limits: canvas ${last.width}x${last.height} for ${last.css.map(Math.round).join('x')} CSS pixels; ` +
                `WebAssembly memory ${(start.memory / 1e6).toFixed(1)} MB at the start, ${(peak / 1e6).toFixed(1)} MB at most`);
    // Each device pixel of the budget costs about 14 bytes (the device's two
    // buffers, the backend's copy and its RGBA); twice that, and the start.
    const bound = start.memory + 2 * 14 * budget;
    assert.ok(peak <= bound, `WebAssembly memory reached ${(peak / 1e6).toFixed(1)} MB (bound ${(bound / 1e6).toFixed(1)} MB)`);
    assert.equal(back.memory, peak, 'memory changed after shrinking (it cannot shrink)');
    await expectPicture(page, 'limits-back', ['frame', 'size 1280 960', 'frame'], 'back at 320 x 240 CSS pixels');
    assert.deepEqual(errors, []);
  },

  // axe-core finds nothing on the running page, on a desktop and a phone,
  // nor while it loads.
  'axe': async (browser) => {
    const require = createRequire(import.meta.url);
    const source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
    const audit = async (page, what) => {
      await page.evaluate(source);
      const found = await page.evaluate(async () => {
        const result = await window.axe.run(document, { resultTypes: ['violations'] });
        return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(found, [], `axe-core on ${what}`);
    };
    for (const [what, how] of [['the desktop page', {}], ['a phone', { device: KnownDevices['Pixel 5'] }]]) {
      const { page } = await open(browser, how);
      await audit(page, what);
      await page.close();
    }
    const { page, release } = await openLoading(browser);
    await audit(page, 'the page while loading');
    release();
    await page.close();
  },
};

async function main() {
  options = web.parseCaseArgs('page_cases', cases, process.argv.slice(2));
  await web.runCases(cases, options, (started) => { server = started; });
}

main().catch((error) => {
  console.error(`page_cases: ${error.stack || error}`);
  process.exit(1);
});
