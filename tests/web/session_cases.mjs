// Sessions in the page, in Debian's headless chromium: what you did saved
// as a replay script replays headless (quorvalene-replay --shot-last) to
// the page's own picture, and a script played in the page (one recorded on
// the desktop too) ends on the picture the replay tool gives for it. Files
// that are not scripts, or too large, are refused with the tool's line.
//
//   node session_cases.mjs --web DIR --replay QUORVALENE_REPLAY --out DIR [--case NAME]
//
// Exit status: 0 when every case passed, 1 when one failed, 2 for a bad
// command line or a web build that is not there.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { KnownDevices } from 'puppeteer-core';

import * as web from './support.mjs';

let options;
let server;

// --- The page.

// Opens the page in `viewport` (or a phone's profile) with downloads going
// to a folder of its own, and waits until the program draws at its size.
async function open(browser, name, { viewport = { width: 900, height: 700 }, device = null } = {}) {
  const page = await browser.newPage();
  const errors = web.watchErrors(page);
  const downloads = path.join(options.out, name, 'downloads');
  fs.rmSync(downloads, { recursive: true, force: true });
  fs.mkdirSync(downloads, { recursive: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  // Every word the session says, in order, however soon the next one comes.
  await page.evaluateOnNewDocument(() => {
    window.quorvaleneSession = [];
    document.addEventListener('quorvalene-session', (e) => window.quorvaleneSession.push(e.detail));
    // And every text the live region took, in order.
    window.quorvaleneSaid = [];
    document.addEventListener('DOMContentLoaded', () => {
      const region = document.getElementById('quorvalene-said');
      if (region === null) return;  // a page before the program's (about:blank)
      new MutationObserver(() => window.quorvaleneSaid.push(region.textContent))
        .observe(region, { childList: true, characterData: true, subtree: true });
    });
  });
  if (device) await page.emulate(device);
  else await page.setViewport(viewport);
  await page.goto(server.url);
  await web.waitFrames(page, 3);
  await settled(page);
  return { page, errors, cdp, downloads, folder: path.join(options.out, name) };
}

// The canvas at its device-pixel size, and the program drawn at it.
async function settled(page) {
  await page.waitForFunction(() => {
    const c = document.getElementById('quorvalene');
    const r = c.getBoundingClientRect();
    return c.width === Math.round(r.width * devicePixelRatio) && c.height === Math.round(r.height * devicePixelRatio);
  }, { timeout: 10000 });
  await web.waitFrames(page, 4);
}

// The viewport point of client pixel (x, y).
async function at(page, x, y) {
  return page.evaluate((px, py) => {
    const c = document.getElementById('quorvalene');
    const r = c.getBoundingClientRect();
    const ratio = c.width / r.width;
    return { x: r.left + (px + 0.5) / ratio, y: r.top + (py + 0.5) / ratio };
  }, x, y);
}

async function size(page) {
  return page.evaluate(() => {
    const c = document.getElementById('quorvalene');
    return { width: c.width, height: c.height };
  });
}

async function touch(demo, type, points) {
  const touchPoints = [];
  for (const [x, y, id = 0] of points) touchPoints.push({ ...(await at(demo.page, x, y)), id });
  await demo.cdp.send('Input.dispatchTouchEvent', { type, touchPoints });
  await web.waitFrames(demo.page, 2);
}

// What the live region says, once it says something matching `pattern`.
async function said(page, pattern, timeout = 20000) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('quorvalene-said').textContent),
                             { timeout }, pattern.source).catch(() => {});
  const text = await page.evaluate(() => document.getElementById('quorvalene-said').textContent);
  assert.match(text, pattern, 'the live region');
  return text;
}

// The file the page saved into its downloads folder.
async function downloaded(demo) {
  for (let i = 0; i < 200; ++i) {
    const files = fs.readdirSync(demo.downloads).filter((f) => f.endsWith('.replay'));
    if (files.length === 1) return path.join(demo.downloads, files[0]);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`no saved session in ${demo.downloads}: ${fs.readdirSync(demo.downloads)}`);
}

// The replay tool's last frame for a script file, as the tool draws it.
function shotLast(script, folder) {
  const png = path.join(folder, `${path.basename(script)}.last.png`);
  execFileSync(options.replay, ['--shot-last', png, script], { stdio: ['ignore', 'ignore', 'inherit'] });
  return web.readPng(png);
}

// What the replay tool says of a script it refuses (its one line on stderr).
function refusal(script) {
  const run = spawnSync(options.replay, [script], { encoding: 'utf8' });
  assert.notEqual(run.status, 0, `the replay tool ran ${script}`);
  return run.stderr.trim();
}

function expectSame(actual, expected, what, folder) {
  const differ = web.countDifferences(actual, expected);
  if (differ !== 0) {
    const base = path.join(folder, what.replace(/[^a-z0-9]+/gi, '_'));
    web.writePng(`${base}.actual.png`, actual);
    web.writePng(`${base}.expected.png`, expected);
  }
  assert.equal(differ, 0, `${what}: ${differ < 0
    ? `canvas ${actual.width}x${actual.height}, expected ${expected.width}x${expected.height}`
    : `${differ} pixels differ`} (pictures in ${folder})`);
}

// Plays `file` (a path) through the file chooser that `pick` opens. The
// chooser is caught on a session of its own whose interception is known to
// be on before `pick` runs: the key or tap reaches the page on another pipe
// than the protocol's commands, so a chooser asked for at once (as
// puppeteer's waitForFileChooser does) can open before interception starts,
// and then no chooser is ever reported.
async function chooseFile(page, file, pick) {
  const cdp = await page.createCDPSession();
  try {
    await cdp.send('Page.enable');
    await cdp.send('Page.setInterceptFileChooserDialog', { enabled: true });
    let timer;
    const opened = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error('no file chooser opened within 10 s')), 10000);
      cdp.once('Page.fileChooserOpened', resolve);
    });
    await pick();
    const { backendNodeId } = await opened.finally(() => clearTimeout(timer));
    await cdp.send('DOM.setFileInputFiles', { files: [path.resolve(file)], backendNodeId });
  } finally {
    await cdp.detach();
  }
}

// Drops `file` on the picture, as a file dragged from the desktop is.
async function dropFile(page, file) {
  const bytes = fs.readFileSync(file).toString('base64');
  await page.evaluate((name, data) => {
    const binary = atob(data);
    const array = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) array[i] = binary.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([array], name, { type: 'text/plain' }));
    const target = document.getElementById('quorvalene');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, path.basename(file), bytes);
}

// A session of the page's own input: clicks beside and on the square, a
// right-drag out of the canvas, wheel notches both ways, a one-finger drag,
// a two-finger pinch and a tap, each at client pixels scaled by the ratio.
async function useThePage(demo) {
  const { page } = demo;
  const { width } = await size(page);
  const r = width / 320;
  const p = (x, y) => [Math.round(x * r), Math.round(y * r)];
  const mouse = async (x, y) => {
    const v = await at(page, x, y);
    await page.mouse.move(v.x, v.y);
    await web.waitFrames(page, 2);
  };
  for (const [x, y] of [p(5, 5), p(160, 100)]) {
    await mouse(x, y);
    await page.mouse.down();
    await page.mouse.up();
    await web.waitFrames(page, 2);
  }
  await mouse(...p(160, 120));
  await page.mouse.down({ button: 'right' });
  for (const [x, y] of [p(130, 125), p(60, 150), p(-20, 200)]) await mouse(x, y);
  await page.mouse.up({ button: 'right' });
  await web.waitFrames(page, 2);
  for (const delta of [-120, -120, 100]) {
    await page.mouse.wheel({ deltaY: delta });
    await web.waitFrames(page, 2);
  }
  await touch(demo, 'touchStart', [p(200, 120)]);
  for (const q of [p(220, 118), p(260, 110)]) await touch(demo, 'touchMove', [q]);
  await touch(demo, 'touchEnd', []);
  await touch(demo, 'touchStart', [[...p(120, 120), 0], [...p(200, 120), 1]]);
  await touch(demo, 'touchMove', [[...p(90, 120), 0], [...p(230, 120), 1]]);
  await touch(demo, 'touchMove', [[...p(60, 120), 0], [...p(260, 120), 1]]);
  await touch(demo, 'touchEnd', []);
  await touch(demo, 'touchStart', [p(160, 110)]);
  await touch(demo, 'touchEnd', []);
  await web.waitFrames(page, 4);
}

// Saves through the control as a user would (a mouse click on it) and
// checks the file's name and what the live region said.
async function save(demo) {
  await demo.page.click('#quorvalene-save');
  const file = await downloaded(demo);
  assert.match(path.basename(file), /^quorvalene-\d{4}-\d\d-\d\d-\d{4}\.replay$/);
  await said(demo.page, new RegExp(`^Session saved as ${path.basename(file).replace(/\./g, '\\.')}\\.$`));
  return file;
}

// A desktop session, as `quorvalene --record` writes one: its header, a
// resize, right-drags with moves that came together, wheel notches, clicks
// on and beside the square, pauses of its time and its frame marks.
function desktopRecording(width, height) {
  return [
    '# Quorvalene session recorded 2027-01-01 12:00:00 UTC in a 320 x 240 window.',
    '# Replay it with: quorvalene-replay --shot-last last.png THIS-FILE',
    'move 160 120', 'frame 12', 'pause 120',
    `size ${width} ${height}`, 'frame 3', 'pause 200',
    'move 150 110', 'after 0 rdown 150 110', 'frame', 'pause 40', 'move 120 118', 'after 0 move 110 121', 'frame 2',
    'pause 60', 'move 80 140', 'frame', 'pause 30', 'rup 80 140', 'frame 4', 'pause 400',
    'wheel 120', 'frame', 'pause 100', 'wheel 120', 'frame 2', 'pause 300',
    `move ${width >> 1} ${(height >> 1) - 20}`, `after 0 ldown ${width >> 1} ${(height >> 1) - 20}`,
    `after 0 lup ${width >> 1} ${(height >> 1) - 20}`, 'frame 3', 'pause 250',
    'move 4 4', 'after 0 ldown 4 4', 'after 0 lup 4 4', 'frame 20',
    '# the window was closed',
  ].join('\n') + '\n';
}

async function picture(page) {
  await web.waitFrames(page, 3);
  return web.readCanvas(page);
}

// Plays a script file into the page with `how` and waits for its end: the
// session says it plays, then that it has played, and the live region says
// so last.
async function playAndWait(demo, file, how) {
  const first = await demo.page.evaluate(() => window.quorvaleneSession.length);
  const started = Date.now();
  await how();
  await demo.page.waitForFunction((n) => window.quorvaleneSession.slice(n).some((d) => d.kind === 'played'),
                                  { timeout: 60000 }, first);
  const elapsed = Date.now() - started;
  const kinds = await demo.page.evaluate((n) => window.quorvaleneSession.slice(n).map((d) => `${d.kind} ${d.name}`), first);
  const name = path.basename(file);
  assert.deepEqual(kinds, [`playing ${name}`, `played ${name}`]);
  await said(demo.page, new RegExp(`^Finished playing ${name.replace(/\./g, '\\.')}; the picture is yours again\\.$`));
  return elapsed;
}

// --- The cases.

const cases = {
  // Saved at devicePixelRatio 1 and 2, after clicks, drags, wheel notches,
  // a pinch and a tap: the file replays headless to the page's picture.
  'save-replays': async (browser) => {
    for (const ratio of [1, 2]) {
      const demo = await open(browser, `save-${ratio}`,
                              { viewport: { width: 1100, height: 900, deviceScaleFactor: ratio, hasTouch: true } });
      await useThePage(demo);
      const shown = await picture(demo.page);
      assert.deepEqual([shown.width, shown.height], [320 * ratio, 240 * ratio]);
      const file = await save(demo);
      const text = fs.readFileSync(file, 'utf8');
      assert.match(text, /^# Quorvalene session recorded /);
      if (ratio === 2) assert.match(text, /\ndpi 192\n(after \d+ )?size 640 480\n/, 'the DPI and the device-pixel size');
      assert.match(text, /\nwheel 120\n/);
      assert.match(text, /\nrdown /);
      assert.match(text, /\npause \d+\n/, 'the pauses of the session');
      expectSame(shown, shotLast(file, demo.folder), `saved at ratio ${ratio}`, demo.folder);
      // The page goes on: what came after the save is in the next one.
      const v = await at(demo.page, 160 * ratio, 100 * ratio);
      await demo.page.mouse.click(v.x, v.y);
      const later = await picture(demo.page);
      fs.rmSync(file);
      expectSame(later, shotLast(await save(demo), demo.folder), `saved again at ratio ${ratio}`, demo.folder);
      assert.deepEqual(demo.errors, []);
      await demo.page.close();
    }
  },

  // A desktop recording dropped on a used page plays from a fresh start in
  // real time (its pauses take their time), its window size becomes the
  // page's, input during the play is ignored, and it ends on the replay
  // tool's picture.
  // Then the picture is the user's again, and saving gives the played
  // session back.
  'desktop-plays': async (browser) => {
    for (const ratio of [1, 2]) {
      const demo = await open(browser, `desktop-${ratio}`,
                              { viewport: { width: 1100, height: 900, deviceScaleFactor: ratio } });
      // The page has been used first: the play starts afresh all the same.
      const first = await at(demo.page, 160 * ratio, 100 * ratio);
      await demo.page.mouse.click(first.x, first.y);
      await demo.page.mouse.wheel({ deltaY: -120 });
      await web.waitFrames(demo.page, 3);
      const file = path.join(demo.folder, 'desktop.replay');
      fs.writeFileSync(file, desktopRecording(400, 300));
      const expected = shotLast(file, demo.folder);
      const elapsed = await playAndWait(demo, file, async () => {
        await dropFile(demo.page, file);
        // A click on the square while it plays: dropped.
        await demo.page.waitForFunction(() => window.quorvaleneSession.some((d) => d.kind === 'playing'));
        assert.match(await said(demo.page, /^Playing /), /^Playing desktop\.replay; your input waits until it ends\.$/);
        const v = await at(demo.page, 200, 130);
        await demo.page.mouse.click(v.x, v.y);
        await demo.page.keyboard.press('Enter');
      });
      assert.ok(elapsed >= 1500, `the pauses (1.5 s in all) took ${elapsed} ms`);
      assert.match(await said(demo.page, /^Finished/), /^Finished playing desktop\.replay; /);
      // Nothing the session did while it played (its own window size) spoke
      // over "Playing": the region went from that straight to "Finished".
      const texts = await demo.page.evaluate(() => window.quorvaleneSaid);
      const playing = texts.findIndex((t) => t.startsWith('Playing desktop.replay'));
      assert.deepEqual(texts.slice(playing + 1).filter((t) => !/^(Playing|Finished playing) desktop\.replay/.test(t)), [],
                       `the live region while the session played: ${JSON.stringify(texts)}`);
      const shown = await picture(demo.page);
      expectSame(shown, expected, `the desktop recording at ratio ${ratio}`, demo.folder);
      const css = await demo.page.evaluate(() => document.getElementById('quorvalene').getBoundingClientRect().width);
      assert.equal(css, 400 / ratio, 'the window took the recording\'s size in device pixels');
      // The page's input is the program's again, and the played session is
      // what the page recorded.
      const again = await save(demo);
      expectSame(shown, shotLast(again, demo.folder), `saved after playing at ratio ${ratio}`, demo.folder);
      const v = await at(demo.page, 200, 130);
      await demo.page.mouse.click(v.x, v.y);
      await web.waitFrames(demo.page, 3);
      const clicked = await picture(demo.page);
      assert.ok(web.countDifferences(clicked, shown) > 0, 'a click after the play does nothing');
      assert.deepEqual(demo.errors, []);
      await demo.page.close();
    }
  },

  // A file that is not a script, and one larger than the tool reads: the
  // replay tool's one line, and nothing runs: the picture stays and the
  // session goes on where it was (the next click gives the next colour).
  'refused': async (browser) => {
    const demo = await open(browser, 'refused');
    const v = await at(demo.page, 160, 100);
    await demo.page.mouse.click(v.x, v.y);
    const before = await picture(demo.page);
    const broken = path.join(demo.folder, 'broken.replay');
    fs.writeFileSync(broken, 'frame\nmove 10 10\njump 3 4\nframe\n');
    const big = path.join(demo.folder, 'big.replay');
    fs.writeFileSync(big, Buffer.alloc((16 << 20) + 1, '#'));
    const notText = path.join(demo.folder, 'picture.replay');
    fs.copyFileSync(path.join(options.golden, 'default_view.png'), notText);
    for (const [file, how] of [[broken, 'chooser'], [big, 'drop'], [notText, 'chooser']]) {
      const line = refusal(file);
      await demo.page.evaluate(() => { document.getElementById('quorvalene-said').textContent = ''; });
      if (how === 'drop') await dropFile(demo.page, file);
      else await chooseFile(demo.page, file, () => demo.page.click('#quorvalene-play'));
      const text = await said(demo.page, /^Not played: /);
      assert.equal(text, `Not played: ${line.replace(file, path.basename(file))}`, `${path.basename(file)}`);
      expectSame(await picture(demo.page), before, `after ${path.basename(file)}`, demo.folder);
    }
    await demo.page.mouse.click(v.x, v.y);
    const script = path.join(demo.folder, 'two-clicks.replay');
    fs.writeFileSync(script, 'frame\nldown 160 100\nlup 160 100\nframe\nldown 160 100\nlup 160 100\nframe\n');
    expectSame(await picture(demo.page), shotLast(script, demo.folder), 'the session went on', demo.folder);
    assert.deepEqual(demo.errors, []);
    await demo.page.close();
  },

  // The controls by keyboard (Tab reaches them, named; Enter saves, Enter
  // opens the chooser) and by touch on the phones the browser tests use
  // (Pixel 5, Galaxy S9+): a tap saves, a tap plays, and the bar fits.
  'controls': async (browser) => {
    const demo = await open(browser, 'keys');
    const names = await demo.page.evaluate(() => ['quorvalene-save', 'quorvalene-play'].map((id) => {
      const b = document.getElementById(id);
      return [b.tagName, b.textContent.trim()];
    }));
    assert.deepEqual(names, [['BUTTON', 'Save session'], ['BUTTON', 'Play a session…']]);
    const focusOn = async (id) => {
      for (let tabs = 0; tabs < 8; ++tabs) {
        if (await demo.page.evaluate((i) => document.activeElement.id === i, id)) return;
        await demo.page.keyboard.press('Tab');
      }
      assert.fail(`Tab never reached #${id}`);
    };
    await focusOn('quorvalene-save');
    await demo.page.keyboard.press('Enter');
    const file = await downloaded(demo);
    await said(demo.page, /^Session saved as quorvalene-/);
    expectSame(await picture(demo.page), shotLast(file, demo.folder), 'saved by keyboard', demo.folder);
    const script = path.join(demo.folder, 'keys.replay');
    fs.writeFileSync(script, 'frame\npause 50\nldown 160 100\nlup 160 100\nframe\n');
    await focusOn('quorvalene-play');
    await playAndWait(demo, script, () => chooseFile(demo.page, script, () => demo.page.keyboard.press('Enter')));
    expectSame(await picture(demo.page), shotLast(script, demo.folder), 'played by keyboard', demo.folder);
    assert.deepEqual(demo.errors, []);
    await demo.page.close();

    for (const device of ['Pixel 5', 'Galaxy S9+']) {
      const phone = await open(browser, device.replace(/\W+/g, '-'), { device: KnownDevices[device] });
      const layout = await phone.page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth, innerWidth,
        right: Math.max(...['quorvalene-save', 'quorvalene-play'].map((id) =>
          document.getElementById(id).getBoundingClientRect().right)),
      }));
      assert.ok(layout.scrollWidth <= layout.innerWidth && layout.right <= layout.innerWidth,
                `${device}: the controls do not fit: ${JSON.stringify(layout)}`);
      const { width } = await size(phone.page);
      const r = width / 320;
      await touch(phone, 'touchStart', [[Math.round(160 * r), Math.round(100 * r)]]);
      await touch(phone, 'touchEnd', []);
      await phone.page.tap('#quorvalene-save');
      const saved = await downloaded(phone);
      expectSame(await picture(phone.page), shotLast(saved, phone.folder), `${device}: saved by a tap`, phone.folder);
      const played = path.join(phone.folder, 'tap.replay');
      fs.writeFileSync(played, 'frame\nwheel 120\nframe\nldown 160 100\nlup 160 100\nframe\n');
      await playAndWait(phone, played, () => chooseFile(phone.page, played, () => phone.page.tap('#quorvalene-play')));
      expectSame(await picture(phone.page), shotLast(played, phone.folder), `${device}: played by a tap`, phone.folder);
      assert.deepEqual(phone.errors, []);
      await phone.page.close();
    }
  },
};

// --- Running them.

async function main() {
  options = web.parseCaseArgs('session_cases', cases, process.argv.slice(2));
  options.golden = options.golden || path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'golden');
  await web.runCases(cases, options, (started) => { server = started; });
}

main().catch((error) => {
  console.error(`session_cases: ${error.stack || error}`);
  process.exit(1);
});
