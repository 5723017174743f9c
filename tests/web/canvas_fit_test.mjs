// The canvas size rule of the page's backend (platform/win32/backend_web.js,
// QvWeb.fitCanvas), without a browser: the library is run in a context of
// its own and the rule taken from it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const kLibrary = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'platform', 'win32', 'backend_web.js');

function loadQvWeb() {
  const context = { LibraryManager: { library: {} }, mergeInto: () => {} };
  vm.runInNewContext(`${fs.readFileSync(kLibrary, 'utf8')}\nthis.library = LibraryQuorvaleneWeb;`, context);
  return context.library.$QvWeb;
}

const qv = loadQvWeb();
const kBudget = 3840 * 2160;

test('a box within the limits is the canvas itself, rounded to whole pixels', () => {
  for (const [w, h, expected] of [
    [320, 240, [320, 240]], [1920, 1080, [1920, 1080]], [3840, 2160, [3840, 2160]], [0, 0, [1, 1]],
    [100.4, 99.6, [100, 100]], [16384, 1, [16384, 1]],
  ]) {
    assert.deepEqual(Array.from(qv.fitCanvas(w, h, kBudget, qv.maxSide)), expected, `${w} x ${h}`);
  }
});

test('a larger box is scaled down, keeping its shape, within the side limit and the budget', () => {
  for (const [w, h] of [[16400, 12300], [20000, 100], [100, 40000], [4000, 3000], [1e6, 1e6], [7680, 4320]]) {
    const [fw, fh] = qv.fitCanvas(w, h, kBudget, qv.maxSide);
    assert.ok(fw <= qv.maxSide && fh <= qv.maxSide, `${w} x ${h} -> ${fw} x ${fh}: a side over the limit`);
    assert.ok(fw * fh <= kBudget, `${w} x ${h} -> ${fw} x ${fh}: over the budget`);
    assert.ok(Math.abs(fw / fh - w / h) <= (w / h) * 0.02 + 1 / fh, `${w} x ${h} -> ${fw} x ${fh}: another shape`);
    // As large as the limits allow: one more pixel a side would break one.
    const scale = Math.min(qv.maxSide / w, qv.maxSide / h, Math.sqrt(kBudget / (w * h)));
    assert.ok(fw >= Math.floor(w * scale) - 1 && fh >= Math.floor(h * scale) - 1, `${w} x ${h} -> ${fw} x ${fh}: smaller than needed`);
  }
});

test('the side limit is the browsers\' 16,384 pixels and the budget at least a 3840 x 2160 screen', () => {
  assert.equal(qv.maxSide, 16384);
  assert.equal(qv.minBudget, kBudget);
});
