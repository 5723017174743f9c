// The same feel at every pixel ratio: the page tells the program its DPI
// (96 x devicePixelRatio) and the program orbits per logical pixel, so the
// same right-drag in CSS pixels leaves the camera where it leaves it at
// ratio 1, at ratios 1, 2 and 4.5. At each ratio the canvas is the frame the
// desktop program draws for the same input at that DPI (the replay tool's,
// with its `dpi` command), and that program's camera is compared across
// the ratios.
//
//   node dpi_test.mjs --web DIR --replay QUORVALENE_REPLAY --out DIR
//
// Exit status: 0 when it passed, 1 when it failed, 2 for a bad command line
// or a web build that is not there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

import * as web from './support.mjs';

const kUsage = 'usage: node dpi_test.mjs --web DIR --replay QUORVALENE_REPLAY --out DIR';
const kRatios = [1, 2, 4.5];
// The drag, in CSS pixels from the canvas's top-left corner: 100 right and
// 20 down in steps, so a whole turn's worth is far off at every ratio.
const kFrom = [160, 120];
const kSteps = [[10, 0], [30, 4], [55, 9], [80, 15], [100, 20]];

function options() {
  let values;
  try {
    ({ values } = parseArgs({ options: { web: { type: 'string' }, replay: { type: 'string' },
                                         out: { type: 'string' }, help: { type: 'boolean' } } }));
  } catch (error) {
    console.error(`dpi_test: ${error.message}\n${kUsage}`);
    process.exit(2);
  }
  if (values.help) {
    console.log(kUsage);
    process.exit(0);
  }
  for (const name of ['web', 'replay', 'out']) {
    if (!values[name]) {
      console.error(`dpi_test: --${name} is missing\n${kUsage}`);
      process.exit(2);
    }
  }
  if (!fs.existsSync(path.join(values.web, 'quorvalene.wasm'))) {
    console.error(`dpi_test: no web build in ${values.web}: run 'make web' first`);
    process.exit(2);
  }
  return values;
}

// The desktop program on the same input: its last frame and its camera.
function replay(opts, name, lines) {
  const folder = path.join(opts.out, name);
  fs.mkdirSync(folder, { recursive: true });
  const script = path.join(folder, 'input.replay');
  fs.writeFileSync(script, [...lines, 'state', 'shot expected.png'].join('\n') + '\n');
  const log = execFileSync(opts.replay, ['--log', '--out', folder, script], { encoding: 'utf8' });
  const states = log.trim().split('\n').map((line) => JSON.parse(line));
  return { frame: web.readPng(path.join(folder, 'expected.png')), state: states[states.length - 1] };
}

// Drags in the page at one ratio; returns what the canvas shows and the
// replay script of the same input in client (device) pixels.
async function dragAt(browser, server, ratio) {
  const page = await browser.newPage();
  const errors = web.watchErrors(page);
  await page.setViewport({ width: 1100, height: 900, deviceScaleFactor: ratio });
  await page.goto(server.url);
  await page.waitForFunction((w, h) => {
    const c = document.getElementById('quorvalene');
    return c && c.width === w && c.height === h;
  }, { timeout: 15000 }, 320 * ratio, 240 * ratio);
  await web.waitFrames(page, 3);
  const { left, top, dpr } = await page.evaluate(() => {
    const r = document.getElementById('quorvalene').getBoundingClientRect();
    return { left: r.left, top: r.top, dpr: devicePixelRatio };
  });
  assert.equal(dpr, ratio);
  // The client pixel the page reports for a CSS point, as its input module has it.
  const client = (x, y) => [Math.floor(x * ratio), Math.floor(y * ratio)];
  const w = 320 * ratio, h = 240 * ratio;
  const script = [`dpi ${Math.round(96 * ratio)}`, 'frame'];
  if (w !== 320 || h !== 240) script.push(`size ${w} ${h}`, 'frame');
  const to = async (x, y) => {
    await page.mouse.move(left + x, top + y);
    await web.waitFrames(page, 2);
  };
  await to(...kFrom);
  await page.mouse.down({ button: 'right' });
  await web.waitFrames(page, 2);
  const start = client(...kFrom);
  script.push(`move ${start.join(' ')}`, `rdown ${start.join(' ')}`, 'frame');
  let last = start;
  for (const [dx, dy] of kSteps) {
    await to(kFrom[0] + dx, kFrom[1] + dy);
    last = client(kFrom[0] + dx, kFrom[1] + dy);
    script.push(`move ${last.join(' ')}`, 'frame');
  }
  await page.mouse.up({ button: 'right' });
  script.push(`rup ${last.join(' ')}`, 'frame');
  await web.waitFrames(page, 3);
  const shown = await web.readCanvas(page);
  assert.deepEqual(errors, [], `the page logged errors at ratio ${ratio}`);
  await page.close();
  return { shown, script };
}

async function main() {
  const opts = options();
  fs.mkdirSync(opts.out, { recursive: true });
  const server = await web.serve(opts.web);
  const browser = await web.launch();
  let failed = false;
  try {
    const cameras = [];
    for (const ratio of kRatios) {
      const { shown, script } = await dragAt(browser, server, ratio);
      const desktop = replay(opts, `ratio-${ratio}`, script);
      assert.equal(web.countDifferences(shown, desktop.frame), 0,
                   `at ratio ${ratio} the canvas is not the desktop's frame at ${Math.round(96 * ratio)} dpi`);
      cameras.push({ ratio, ...desktop.state });
    }
    const [one, ...others] = cameras;
    // 100 CSS pixels right at 0.005 radians each; 20 down at 0.05 each.
    assert.ok(Math.abs(one.angle - 0.5) < 1e-4, `the drag turned the camera ${one.angle} at ratio 1`);
    assert.ok(Math.abs(one.eye.y - 2.0) < 1e-4, `the drag lifted the eye to ${one.eye.y} at ratio 1`);
    for (const c of others) {
      // Within a device pixel's rounding of the drag's ends.
      assert.ok(Math.abs(c.angle - one.angle) < 0.005, `angle ${c.angle} at ratio ${c.ratio}, ${one.angle} at 1`);
      assert.ok(Math.abs(c.eye.y - one.eye.y) < 0.05, `eye height ${c.eye.y} at ratio ${c.ratio}, ${one.eye.y} at 1`);
      assert.ok(Math.abs(c.distance - one.distance) < 1e-6);
    }
    console.log(`ok same drag, same camera at ratios ${kRatios.join(', ')}: ` +
                cameras.map((c) => `${c.ratio}: ${c.angle.toFixed(4)} rad, eye y ${c.eye.y.toFixed(3)}`).join('; '));
  } catch (error) {
    failed = true;
    console.log(`FAILED ${error.stack || error}`);
  } finally {
    await browser.close();
    await server.close();
  }
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(`dpi_test: ${error.stack || error}`);
  process.exit(1);
});
