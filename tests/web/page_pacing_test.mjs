// The page's half of the pacing (platform/win32/backend_web.js) under Node's
// test runner, with animation frames and the program's suspension faked:
// what the rule (present_pacing.h, asked by backend_web.cpp) gets from the
// browser. Its clock reads an animation frame's time inside one; a sleep
// ends inside the first animation frame at or after its time, counted from
// the refresh the last change showed at once that refresh has come; the
// period is the shortest recently measured between frames in a row.
//
//   node --test tests/web/page_pacing_test.mjs
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import { eventTableLibrary, loadLibraries, readSource } from './page_library.mjs';

const kSources = [eventTableLibrary(), readSource('platform', 'win32', 'backend_web.js')];

// A page whose animation frames run when the test says, at the time it says.
let page, frames, now, woken;
function frame(time) {
  now = time;
  const callbacks = frames.splice(0);
  for (const callback of callbacks) callback(time);
}
beforeEach(() => {
  frames = [];
  now = 0;
  woken = [];
  page = loadLibraries(kSources, {
    requestAnimationFrame: (callback) => frames.push(callback),
    performance: { now: () => now },
    setTimeout, clearTimeout,
    // The program's suspension: it resumes when woken, noting the clock.
    Asyncify: {
      state: 0, State: { Normal: 0 },
      handleSleep: (start) => start(() => woken.push(page.library.qv_web_clock())),
    },
  });
});
const lib = () => page.library;

// A change put outside an animation frame, as qv_web_present notes it.
function putOutside() {
  page.QvWeb.shownAt = -1;
  page.QvWeb.askTick();
}

describe('the clock', () => {
  test('outside an animation frame it is the time; inside one, the frame\'s', () => {
    now = 12.5;
    assert.equal(lib().qv_web_clock(), 12.5);
    lib().qv_web_wait_refresh(0, 0);
    frame(16.7);
    assert.deepEqual(woken, [16.7]);
  });
});

describe('sleeps end at animation frames', () => {
  const rows = [
    // what, sleep (until, afterShown), the frames that run, the frame that wakes (null: none)
    ['an absolute time: the first frame at or after it', [30, 0], [16.7, 33.4, 50.1], 33.4],
    ['a time already past: the next frame', [5, 0], [16.7, 33.4], 16.7],
    ['counted from a refresh that has not come: from that frame on', [15.7, 1], [16.7, 33.4, 50.1], 33.4],
    ['and not before it comes', [15.7, 1], [], null],
  ];
  for (const [what, [until, afterShown], times, wakes] of rows) {
    test(what, () => {
      putOutside();
      lib().qv_web_wait_refresh(until, afterShown);
      for (const t of times) frame(t);
      assert.deepEqual(woken, wakes === null ? [] : [wakes]);
      assert.equal(page.QvWeb.shownAt, times.length > 0 ? times[0] : -1, 'the refresh the change showed at');
    });
  }
  test('a sleep asks for one animation frame at a time, and none once it is over', () => {
    lib().qv_web_wait_refresh(40, 0);
    assert.equal(frames.length, 1);
    frame(16.7);
    assert.equal(frames.length, 1);
    frame(33.4);
    frame(50.1);
    assert.equal(frames.length, 0);
  });
  test('events do not end it', () => {
    lib().qv_web_wait_refresh(40, 0);
    page.QvWeb.push([page.QvEvent.Move, 1, 2]);
    assert.deepEqual(woken, []);
    assert.equal(lib().qv_web_events_queued(), 1);
  });
  test('an event ends the wait for events at once', () => {
    lib().qv_web_wait_event(1000);
    page.QvWeb.push([page.QvEvent.Move, 1, 2]);
    assert.equal(woken.length, 1);
  });
});

describe('the refresh period', () => {
  test('unknown (0) until two frames in a row were seen', () => {
    assert.equal(lib().qv_web_refresh_ms(), 0);
  });
  test('the shortest of the last few, so a skipped frame does not count as one', () => {
    // A sleep that goes on asks each frame from inside the one before.
    lib().qv_web_wait_refresh(1000, 0);
    for (const t of [10, 26.7, 43.4, 76.8]) frame(t);  // 16.7, 16.7, then a skipped one (33.4)
    assert.equal(lib().qv_web_refresh_ms().toFixed(1), '16.7');
  });
  test('frames not asked in the frame before measure nothing', () => {
    putOutside();
    frame(10);
    putOutside();
    frame(50);
    assert.equal(lib().qv_web_refresh_ms(), 0);
  });
});
