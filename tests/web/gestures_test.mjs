// The page's input steps (platform/win32/backend_web_gestures.js) under
// Node's test runner: tables of DOM event sequences and the mouse records,
// effects and state they must give. The browser tests drive the same steps
// through a real page; these pin each rule down on its own.
//
//   node --test tests/web/gestures_test.mjs
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { eventTableLibrary, loadLibraries, readSource } from './page_library.mjs';

const kGestures = readSource('platform', 'win32', 'backend_web_gestures.js');
const kTable = eventTableLibrary();

function load(tableEdit = (table) => table) {
  const page = loadLibraries([kTable]);
  const table = tableEdit({ ...page.QvEvent });
  return { ...loadLibraries([kGestures], { QvEvent: table }), table };
}
const page = load();
const G = page.QvGestures;
const E = page.table;

// Values made in the library's context have its own prototypes: compare plainly.
const plain = (value) => JSON.parse(JSON.stringify(value));

// The canvas: at (10, 20) in the viewport, 320 x 240 CSS pixels, at ratio 2.
const kView = { left: 10, top: 20, cssWidth: 320, cssHeight: 240, width: 640, height: 480, outline: null };
// CSS point of client pixel (x, y) of kView.
const css = (x, y) => ({ clientX: 10 + (x + 0.5) / 2, clientY: 20 + (y + 0.5) / 2 });

const mouse = (type, button, buttons, x, y) => ({ type, pointerType: 'mouse', pointerId: 1, button, buttons, ...css(x, y) });
const finger = (type, id, x, y, timeStamp = 0) => ({ type, pointerType: 'touch', pointerId: 10 + id, button: 0, buttons: 0,
                                                   timeStamp, ...css(x, y) });
const wheel = (deltaY, timeStamp, deltaMode = 0, ctrlKey = false) =>
  ({ type: 'wheel', deltaY, deltaMode, ctrlKey, timeStamp, ...css(200, 100) });
const key = (name, more = {}) => ({ type: 'keydown', key: name, repeat: false, ...more });

// Runs events through the steps from the initial state (or `state`).
function run(events, view = kView, state = G.initial()) {
  const records = [], effects = [];
  for (const event of events) {
    const before = plain(state);
    const out = G.step(state, event, view);
    assert.deepEqual(plain(state), before, `step ${event.type} changed the state it was given`);
    state = out.state;
    records.push(...plain(out.records));
    effects.push(plain(out.effects));
  }
  return { records, effects, state };
}

const Move = (x, y) => [E.Move, x, y];
const Down = (index, x, y) => [E.Button, index, 1, x, y];
const Up = (index, x, y) => [E.Button, index, 0, x, y];
const Notch = (n, x, y) => [E.Wheel, n * E.WheelDelta, x, y];
const click = (x, y) => [Move(x, y), Down(0, x, y), Up(0, x, y)];
const rightDrag = (from, to) => [Move(...from), Down(1, ...from), Move(...to), Up(1, ...to)];

describe('mouse', () => {
  const rows = [
    ['a left click', [mouse('pointerdown', 0, 1, 100, 50), mouse('pointerup', 0, 0, 100, 50)],
     [Down(0, 100, 50), Up(0, 100, 50)]],
    ['moves at client pixels (ratio 2, canvas off the origin)', [mouse('pointermove', -1, 0, 7, 9)], [Move(7, 9)]],
    ['a right drag that leaves the canvas', [mouse('pointerdown', 2, 2, 100, 50), mouse('pointermove', -1, 2, -30, 500),
                                             mouse('pointerup', 2, 0, -30, 500)],
     [Down(1, 100, 50), Move(-30, 500), Up(1, -30, 500)]],
    ['a chord: right pressed while left is held arrives as a move', [mouse('pointerdown', 0, 1, 5, 5),
                                                                      mouse('pointermove', 2, 3, 6, 6)],
     [Down(0, 5, 5), Down(1, 6, 6), Move(6, 6)]],
    ['middle is the program\'s button 2', [mouse('pointerdown', 1, 4, 5, 5)], [Down(2, 5, 5)]],
    ['a press already reported is not reported twice', [mouse('pointerdown', 0, 1, 5, 5), mouse('pointerdown', 0, 1, 5, 5)],
     [Down(0, 5, 5)]],
    ['back and forward buttons are nobody\'s', [mouse('pointerdown', 3, 8, 5, 5)], []],
  ];
  for (const [what, events, records] of rows) test(what, () => assert.deepEqual(run(events).records, records));
});

describe('pointer capture', () => {
  test('a right press takes the capture at once; a left press does not', () => {
    assert.equal(run([mouse('pointerdown', 2, 2, 1, 1)]).effects[0].capture, 1);
    assert.equal(run([mouse('pointerdown', 0, 1, 1, 1)]).effects[0].capture, undefined);
  });
  test('the program\'s SetCapture and ReleaseCapture hold and release the pointer of the press', () => {
    const { effects, state } = run([mouse('pointerdown', 2, 2, 1, 1), { type: 'setcapture', captured: true },
                                    { type: 'setcapture', captured: false }]);
    assert.deepEqual([effects[1].capture, effects[2].release], [1, 1]);
    assert.equal(state.captured, false);
  });
  const lost = [
    // what, events before the loss, records of the loss
    ['lost mid-drag while the program holds it', [mouse('pointerdown', 2, 2, 1, 1), { type: 'setcapture', captured: true }],
     [[E.CaptureLost]]],
    ['lost after the last button went up', [mouse('pointerdown', 2, 2, 1, 1), { type: 'setcapture', captured: true },
                                            mouse('pointerup', 2, 0, 1, 1)], []],
    ['lost when the program never took it', [mouse('pointerdown', 2, 2, 1, 1)], []],
  ];
  for (const [what, before, records] of lost) {
    test(what, () => {
      const start = run(before);
      assert.deepEqual(run([{ type: 'lostpointercapture' }], kView, start.state).records, records);
    });
  }
  test('the window losing focus mid-drag releases the capture and tells the program once', () => {
    const start = run([mouse('pointerdown', 2, 2, 1, 1), { type: 'setcapture', captured: true }]);
    const { records, effects } = run([{ type: 'blur' }, { type: 'blur' }], kView, start.state);
    assert.deepEqual(records, [[E.CaptureLost]]);
    assert.equal(effects[0].release, 1);
  });
});

describe('wheel', () => {
  const swipe = (n, delta, every = 10, from = 0) => Array.from({ length: n }, (_, i) => wheel(delta, from + i * every));
  const rows = [
    // what, events, notches (+ away from the user)
    ['a mouse notch toward', [wheel(100, 0)], [-1]],
    ['a mouse notch away', [wheel(-120, 0)], [1]],
    ['big and odd notches are one each', [wheel(-250, 0), wheel(40, 10), wheel(-53, 20)], [1, -1, 1]],
    ['a swipe of 30 x 4 px away is 3 notches, not 30', swipe(30, -4), [1, 1, 1]],
    ['39 px in small steps is none yet', swipe(13, 3), []],
    ['a pause of more than 0.4 s starts afresh', [...swipe(9, -4), ...swipe(9, -4, 10, 500)], []],
    ['steps 0.4 s apart still add up', swipe(10, -4, 400), [1]],
    ['a turn the other way starts afresh', [...swipe(9, -4), ...swipe(9, 4, 10, 90)], []],
    ['three lines away', [wheel(-3, 0, 1)], [1]],
    ['single lines toward, one notch each', [wheel(1, 0, 1), wheel(1, 10, 1)], [-1, -1]],
    ['a page away', [wheel(-1, 0, 2)], [1]],
    ['a touchpad pinch out (Ctrl, 25 x 3 px)', swipe(25, -3).map((e) => ({ ...e, ctrlKey: true })), [1]],
    ['no vertical delta', [wheel(0, 0)], []],
  ];
  for (const [what, events, notches] of rows) {
    test(what, () => {
      const { records, effects } = run(events);
      assert.deepEqual(records, notches.map((n) => Notch(n, 200, 100)));
      assert.ok(effects.every((e) => e.preventDefault), 'the page scrolled or zoomed');
    });
  }
  test('a notch is the table\'s WHEEL_DELTA, not a number of its own', () => {
    const other = load((table) => ({ ...table, WheelDelta: 7 }));
    const out = other.QvGestures.step(other.QvGestures.initial(), wheel(-120, 0), kView);
    assert.deepEqual(plain(out.records), [[E.Wheel, 7, 200, 100]]);
    assert.equal(E.WheelDelta, 120);
  });
});

describe('touch', () => {
  const at = [300, 200];
  const path = (points, id = 0) => points.map(([x, y, t = 0]) => finger('pointermove', id, x, y, t));
  const rows = [
    // what, events, records
    ['a tap is a click where it landed', [finger('pointerdown', 0, ...at), finger('pointerup', 0, ...at)], click(...at)],
    ['a wander within the slop (4.5 CSS px) still taps where it landed',
     [finger('pointerdown', 0, ...at), ...path([[at[0] + 6, at[1] + 6]]), finger('pointerup', 0, at[0] + 6, at[1] + 6)],
     click(...at)],
    ['a long press is a tap', [finger('pointerdown', 0, ...at, 0), finger('pointerup', 0, ...at, 800)], click(...at)],
    ['a 20 CSS px drag turns the camera and does not click',
     [finger('pointerdown', 0, ...at), ...path([[at[0] + 40, at[1]]]), finger('pointerup', 0, at[0] + 40, at[1])],
     rightDrag(at, [at[0] + 40, at[1]])],
    ['a drag past the slop starts where the finger landed and may leave the canvas',
     [finger('pointerdown', 0, ...at), ...path([[at[0] - 180, at[1] + 6], [-30, at[1] + 120]]),
      finger('pointerup', 0, -30, at[1] + 120)],
     [Move(...at), Down(1, ...at), Move(at[0] - 180, at[1] + 6), Move(-30, at[1] + 120), Up(1, -30, at[1] + 120)]],
    ['a cancelled touch does not tap', [finger('pointerdown', 0, ...at), finger('pointercancel', 0, ...at)], []],
    ['a double tap is two clicks', [finger('pointerdown', 0, ...at), finger('pointerup', 0, ...at),
                                    finger('pointerdown', 0, ...at), finger('pointerup', 0, ...at)],
     [...click(...at), ...click(...at)]],
    ['moves of a finger that is not down are nobody\'s', path([[10, 10]]), []],
  ];
  for (const [what, events, records] of rows) test(what, () => assert.deepEqual(run(events).records, records));

  test('a touch takes the capture and keeps the page from its own gestures', () => {
    const { effects } = run([finger('pointerdown', 0, ...at)]);
    assert.deepEqual([effects[0].capture, effects[0].preventDefault], [10, true]);
  });

  // Two fingers on a line through (cx, 200), `spread` client pixels apart;
  // then the second finger alone moves, to `spreads` from the first.
  const cx = 400;
  const pair = (type, spread) => [0, 1].map((id) => finger(type, id, cx + (id === 0 ? -spread / 2 : spread / 2), 200));
  const pinch = (from, spreads) => [
    ...pair('pointerdown', from),
    ...spreads.map((s) => finger('pointermove', 1, cx - from / 2 + s, 200)),
    ...pair('pointerup', from)];
  // The wheel records of the second finger's moves.
  const notchesOf = (records) => records.filter((r) => r[0] === E.Wheel).map((r) => r[1] / E.WheelDelta);
  const pinches = [
    // what, from, spreads, notches
    ['twice the spread is 3 notches nearer', 150, [200, 250, 300], [1, 1, 1]],
    ['a third of it is 4 notches farther', 300, [240, 180, 120, 100], [-1, -1, -1, -1]],
    ['a quarter more is one notch', 200, [250], [1]],
    ['a little less than a quarter is none', 200, [249], []],
    ['the ratio counts, not the pixels: 400 to 500 is one notch too', 400, [500], [1]],
    ['out and back in', 200, [250, 200, 160], [1, -1, -1]],
    ['one big move of the fingers gives all its notches', 100, [400], [1, 1, 1, 1, 1, 1]],
  ];
  for (const [what, from, spreads, notches] of pinches) {
    test(`pinch: ${what}`, () => {
      const { records } = run(pinch(from, spreads));
      assert.deepEqual(notchesOf(records), notches);
      assert.ok(records.every((r) => r[0] !== E.Button), 'a pinch pressed a button');
    });
  }
  test('a two-finger swipe that keeps the spread does nothing', () => {
    const swipe = [0, 30, 60].flatMap((dy) => [0, 1].map((id) => finger('pointermove', id, cx + (id ? 60 : -60), 200 + dy)));
    assert.deepEqual(run([...pair('pointerdown', 120), ...swipe, ...pair('pointerup', 120)]).records, []);
  });
  test('a second finger ends a drag, then pinches', () => {
    const { records } = run([finger('pointerdown', 0, 300, 200), ...path([[340, 200]]), finger('pointerdown', 1, 540, 200),
                             finger('pointermove', 1, 640, 200)]);
    // Spread 240 to 340: one notch.
    assert.deepEqual(records, [...rightDrag([300, 200], [340, 200]), Notch(1, 640, 200)]);
  });
  test('a third finger ends the gesture until all are lifted', () => {
    const { records } = run([...pair('pointerdown', 100), finger('pointerdown', 2, 10, 10),
                             finger('pointermove', 1, cx + 250, 200), finger('pointerup', 2, 10, 10),
                             finger('pointermove', 1, cx + 350, 200)]);
    assert.deepEqual(records, []);
  });
});

describe('keyboard', () => {
  const centre = [320, 240];
  const square = [100, 100, 300, 100, 300, 200, 100, 200];  // its middle: (200, 150)
  const withSquare = { ...kView, outline: square };
  const rows = [
    // what, events, records
    ['left arrow: a right-drag of 24 pixels left from the centre', [key('ArrowLeft')], rightDrag(centre, [296, 240])],
    ['up arrow raises the camera: a drag downwards', [key('ArrowUp')], rightDrag(centre, [320, 244])],
    ['down arrow', [key('ArrowDown')], rightDrag(centre, [320, 236])],
    ['a held arrow turns on every repeat', [key('ArrowRight'), key('ArrowRight', { repeat: true })],
     [...rightDrag(centre, [344, 240]), ...rightDrag(centre, [344, 240])]],
    ['+ and = one notch nearer, - and _ farther', [key('+'), key('='), key('-'), key('_')],
     [Notch(1, ...centre), Notch(1, ...centre), Notch(-1, ...centre), Notch(-1, ...centre)]],
    ['Enter clicks the square where it is drawn', [key('Enter')], click(200, 150)],
    ['Space too', [key(' ')], click(200, 150)],
    ['holding Enter clicks once, not on every repeat',
     [key('Enter'), key('Enter', { repeat: true }), key('Enter', { repeat: true })], click(200, 150)],
    ['holding Space clicks once', [key(' '), key(' ', { repeat: true })], click(200, 150)],
    ['Ctrl with + stays the browser\'s zoom', [key('+', { ctrlKey: true })], []],
    ['Alt and Meta too', [key('Enter', { altKey: true }), key('ArrowLeft', { metaKey: true })], []],
    ['other keys are the page\'s', [key('a'), key('Tab')], []],
  ];
  for (const [what, events, records] of rows) test(what, () => assert.deepEqual(run(events, withSquare).records, records));

  test('the keys the page keeps are not the browser\'s; others are', () => {
    const { effects } = run([key('Enter'), key('ArrowLeft'), key('+'), key('Tab'), key('+', { ctrlKey: true })], withSquare);
    assert.deepEqual(effects.map((e) => e.preventDefault), [true, true, true, false, false]);
  });
  test('an arrow after the fingers and buttons are lifted drags again', () => {
    const { records } = run([finger('pointerdown', 0, 300, 200), finger('pointerup', 0, 300, 200),
                             mouse('pointerdown', 2, 2, 1, 1), mouse('pointerup', 2, 0, 1, 1), key('ArrowLeft')], withSquare);
    assert.deepEqual(records.slice(-4), rightDrag(centre, [296, 240]));
  });
  test('an arrow in the middle of a mouse drag or a touch does nothing', () => {
    for (const before of [[mouse('pointerdown', 2, 2, 1, 1), { type: 'setcapture', captured: true }],
                          [mouse('pointerdown', 0, 1, 1, 1)], [finger('pointerdown', 0, 1, 1)]]) {
      const start = run(before, withSquare);
      assert.deepEqual(run([key('ArrowLeft')], withSquare, start.state).records, []);
    }
  });
});

describe('the point Enter clicks', () => {
  const rows = [
    // what, outline, width, height, point
    ['the middle of a square inside the client area', [100, 100, 300, 100, 300, 200, 100, 200], 640, 480, [200, 150]],
    ['a trapezoid (a square in perspective): its area\'s centre', [0, 0, 60, 0, 40, 30, 20, 30], 640, 480, [30, 13]],
    ['a square half off the left edge: the middle of the part in view', [-100, 0, 100, 0, 100, 100, -100, 100], 640, 480,
     [50, 50]],
    ['a square larger than the client area: its centre', [-1000, -1000, 1000, -1000, 1000, 1000, -1000, 1000], 320, 240,
     [160, 120]],
    ['a square wholly outside: the client area\'s centre', [700, 0, 800, 0, 800, 10, 700, 10], 640, 480, [320, 240]],
    ['no square in view', [], 640, 480, [320, 240]],
    ['a square seen edge on: the middle of the line', [10, 50, 90, 50, 90, 50, 10, 50], 640, 480, [50, 50]],
    ['a five-sided outline (cut by the eye\'s plane)', [0, 0, 100, 0, 100, 50, 50, 100, 0, 50], 640, 480, [50, 39]],
  ];
  for (const [what, outline, width, height, point] of rows) {
    test(what, () => assert.deepEqual(plain(G.squarePoint(outline, width, height)), point));
  }
  test('every point it gives is inside the outline and the client area', () => {
    // Squares of many sizes and places, some partly outside.
    for (let i = 0; i < 200; ++i) {
      const x = (i * 37) % 900 - 200, y = (i * 53) % 700 - 150, w = 5 + (i * 11) % 300, h = 5 + (i * 7) % 200;
      const outline = [x, y, x + w, y, x + w, y + h, x, y + h];
      const [px, py] = G.squarePoint(outline, 640, 480);
      const visible = x + w >= 0 && x <= 639 && y + h >= 0 && y <= 479;
      if (!visible) continue;
      assert.ok(px >= Math.max(0, Math.floor(x)) && px <= Math.min(639, Math.ceil(x + w)) &&
                py >= Math.max(0, Math.floor(y)) && py <= Math.min(479, Math.ceil(y + h)),
                `(${px}, ${py}) for ${JSON.stringify(outline)}`);
    }
  });
});
