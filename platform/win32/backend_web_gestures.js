// The page's input as pure steps: one DOM event (or the program's capture
// call) and the input state in; the mouse records for the program, the new
// state and what the page must do with the event out. No DOM, no clock, no
// canvas: backend_web_input.js reads those and hands them in, and Node's test
// runner drives the same steps (tests/web/gestures_test.mjs).
//
//   QvGestures.step(state, event, view) -> {state, records, effects}
//
//   state    QvGestures.initial(), then each step's result; never changed
//   event    {type, pointerType, pointerId, button, buttons, clientX, clientY,
//            timeStamp, deltaY, deltaMode, key, repeat, altKey, ctrlKey,
//            metaKey}: the DOM event's own fields, or {type: 'setcapture',
//            captured} for the program's SetCapture and ReleaseCapture
//   view     {left, top, cssWidth, cssHeight: the canvas's box in CSS pixels;
//            width, height: its client pixels; outline: where the program
//            drew the square, [x0, y0, x1, y1, ...] in client pixels, for
//            Enter and Space}
//   records  [QvEvent.Move, x, y], [QvEvent.Button, index, down, x, y],
//            [QvEvent.Wheel, delta, x, y], [QvEvent.CaptureLost]
//   effects  {preventDefault, capture: pointerId, release: pointerId}
//
// What each input becomes:
//   mouse        buttons, moves and capture as they are; a right press takes
//                the pointer capture at once, so a fast flick out of the
//                canvas still orbits
//   wheel        a notch (an event of kNotchPixels or more) is one notch;
//                smaller deltas (touchpads, precision wheels, Ctrl+wheel
//                pinches) add up until they make one; a pause or a turn the
//                other way starts afresh
//   touch        a tap (lifted within kTapSlop of where it landed, however
//                long it was held) is a left click there; past the slop a
//                finger is a right-drag from where it landed; two fingers
//                pinch: a notch each time the ratio of their spread to the
//                last notch's passes kPinchRatio (as an orbit control's
//                dolly does); a third finger ends the gesture
//   keyboard     arrows are short right-drags from the centre, + and -
//                wheel notches, Enter and Space one left click on the square
//                where the program drew it (a held key's repeats click no
//                more)

var LibraryQuorvaleneWebGestures = {
  $QvGestures__deps: ['$QvEvent'],
  $QvGestures: {
    kNotchPixels: 40,    // CSS pixels a wheel turns for one notch (a line is 40)
    kWheelPauseMs: 400,  // after this, small deltas start a new notch
    kPagePixels: 240,    // a page of wheel when the canvas has no height yet
    kTapSlop: 10,        // CSS pixels a finger may move and still tap
    kPinchRatio: 1.25,   // a notch each time the spread grows or shrinks by a quarter

    // DOM button numbers (0 left, 1 middle, 2 right) to the program's
    // (0 left, 1 right, 2 middle) and to the bits of `buttons`.
    buttonIndex: {0: 0, 1: 2, 2: 1},
    buttonBit: {0: 1, 1: 4, 2: 2},
    // Arrow keys as right-drags [dx, dy] in client pixels; up raises the
    // camera, as a drag downwards does.
    keyDrags: {ArrowLeft: [-24, 0], ArrowRight: [24, 0], ArrowUp: [0, 4], ArrowDown: [0, -4]},
    // Keys that turn the wheel: +1 a notch away from the user (nearer).
    keyNotches: {'+': 1, '=': 1, '-': -1, '_': -1},
    clickKeys: {'Enter': true, ' ': true},

    initial: function() {
      return {
        captured: false,  // the program holds the capture (SetCapture)
        pointerId: -1,    // the pointer a capture is for
        buttons: 0,       // DOM button bits last reported
        wheelRest: 0,     // wheel pixels not yet a notch
        wheelAt: -1e9,    // time of the last small wheel event
        touches: {},      // pointerId -> [clientX, clientY] of each finger down
        touchCount: 0,
        gesture: null,    // {kind: 'tap' | 'drag' | 'pinch' | 'over', ...}
      };
    },

    step: function(state, event, view) {
      var G = QvGestures;
      var s = {};
      for (var k in state) s[k] = state[k];
      s.touches = {};
      for (var id in state.touches) s.touches[id] = state.touches[id];
      s.gesture = state.gesture ? Object.assign({}, state.gesture) : null;
      var out = {state: s, records: [], effects: {preventDefault: false}};
      var handler = G.handlers[event.type];
      if (handler) handler(s, event, view, out);
      return out;
    },

    // Client pixels of a point in CSS pixels of the viewport.
    client: function(view, clientX, clientY) {
      var sx = view.cssWidth > 0 ? view.width / view.cssWidth : 1;
      var sy = view.cssHeight > 0 ? view.height / view.cssHeight : 1;
      return [Math.floor((clientX - view.left) * sx), Math.floor((clientY - view.top) * sy)];
    },
    centre: function(view) { return [view.width >> 1, view.height >> 1]; },

    move: function(out, p) { out.records.push([QvEvent.Move, p[0], p[1]]); },
    button: function(out, index, down, p) { out.records.push([QvEvent.Button, index, down ? 1 : 0, p[0], p[1]]); },
    wheel: function(out, notches, p) { out.records.push([QvEvent.Wheel, notches * QvEvent.WheelDelta, p[0], p[1]]); },
    click: function(out, p) {
      QvGestures.move(out, p);
      QvGestures.button(out, 0, true, p);
      QvGestures.button(out, 0, false, p);
    },

    handlers: {
      pointerdown: function(s, e, view, out) {
        if (e.pointerType === 'mouse') QvGestures.mouseButton(s, e, view, out);
        else QvGestures.touchDown(s, e, view, out);
      },
      pointerup: function(s, e, view, out) {
        if (e.pointerType === 'mouse') QvGestures.mouseButton(s, e, view, out);
        else QvGestures.touchUp(s, e, view, out);
      },
      pointercancel: function(s, e, view, out) { QvGestures.handlers.pointerup(s, e, view, out); },
      pointermove: function(s, e, view, out) {
        if (e.pointerType !== 'mouse') {
          QvGestures.touchMove(s, e, view, out);
          return;
        }
        // A press or release of a second button arrives as a move.
        if (e.button >= 0) QvGestures.mouseButton(s, e, view, out);
        QvGestures.move(out, QvGestures.client(view, e.clientX, e.clientY));
      },
      lostpointercapture: function(s, e, view, out) {
        // The capture also ends by itself after the last button goes up; the
        // program releases it when it sees that button-up.
        if (!s.captured || s.buttons === 0) return;
        s.captured = false;
        out.records.push([QvEvent.CaptureLost]);
      },
      blur: function(s, e, view, out) {
        if (!s.captured) return;
        s.captured = false;
        out.effects.release = s.pointerId;
        out.records.push([QvEvent.CaptureLost]);
      },
      setcapture: function(s, e, view, out) {
        s.captured = !!e.captured;
        if (s.captured) out.effects.capture = s.pointerId;
        else out.effects.release = s.pointerId;
      },
      wheel: function(s, e, view, out) { QvGestures.wheelEvent(s, e, view, out); },
      keydown: function(s, e, view, out) { QvGestures.key(s, e, view, out); },
    },

    mouseButton: function(s, e, view, out) {
      var G = QvGestures;
      var index = G.buttonIndex[e.button];
      if (index === undefined) return;
      var bit = G.buttonBit[e.button];
      var down = (e.buttons & bit) !== 0;
      if (down === ((s.buttons & bit) !== 0)) return;
      s.buttons = (s.buttons & ~bit) | (down ? bit : 0);
      if (down) s.pointerId = e.pointerId;
      // Taken before the program has seen the press: moves that leave the
      // canvas before its next frame still come.
      if (down && index === 1) out.effects.capture = e.pointerId;
      G.button(out, index, down, G.client(view, e.clientX, e.clientY));
    },

    wheelEvent: function(s, e, view, out) {
      var G = QvGestures;
      out.effects.preventDefault = true;  // neither the page's scroll nor its zoom (Ctrl+wheel)
      if (e.deltaY === 0) return;
      var pixels = e.deltaY;
      if (e.deltaMode === 1) pixels *= G.kNotchPixels;
      else if (e.deltaMode === 2) pixels *= view.cssHeight || G.kPagePixels;
      var p = G.client(view, e.clientX, e.clientY);
      // A negative deltaY turns the wheel away from the user.
      var notch = pixels < 0 ? 1 : -1;
      if (Math.abs(pixels) >= G.kNotchPixels) {
        s.wheelRest = 0;
        G.wheel(out, notch, p);
        return;
      }
      if (e.timeStamp - s.wheelAt > G.kWheelPauseMs || (s.wheelRest < 0) !== (pixels < 0)) s.wheelRest = 0;
      s.wheelAt = e.timeStamp;
      s.wheelRest += pixels;
      if (Math.abs(s.wheelRest) >= G.kNotchPixels) {
        s.wheelRest -= pixels < 0 ? -G.kNotchPixels : G.kNotchPixels;
        G.wheel(out, notch, p);
      }
    },

    spread: function(s) {
      var points = [];
      for (var id in s.touches) points.push(s.touches[id]);
      return Math.hypot(points[0][0] - points[1][0], points[0][1] - points[1][1]) || 1;
    },

    touchDown: function(s, e, view, out) {
      var G = QvGestures;
      out.effects.preventDefault = true;
      out.effects.capture = e.pointerId;
      if (!(e.pointerId in s.touches)) s.touchCount++;
      s.touches[e.pointerId] = [e.clientX, e.clientY];
      var g = s.gesture;
      if (s.touchCount === 1) {
        s.gesture = {kind: 'tap', id: e.pointerId, x: e.clientX, y: e.clientY};
      } else if (s.touchCount === 2 && g && (g.kind === 'tap' || g.kind === 'drag')) {
        if (g.kind === 'drag') G.endDrag(g, view, out);
        s.gesture = {kind: 'pinch', spread: G.spread(s)};
      } else if (g) {
        g.kind = 'over';  // a third finger: nothing more until all are lifted
      }
    },

    touchMove: function(s, e, view, out) {
      var G = QvGestures;
      if (!(e.pointerId in s.touches)) return;
      s.touches[e.pointerId] = [e.clientX, e.clientY];
      var g = s.gesture;
      if (!g) return;
      if (g.kind === 'tap' && e.pointerId === g.id &&
          Math.hypot(e.clientX - g.x, e.clientY - g.y) > G.kTapSlop) {
        // A drag after all: it starts where the finger landed.
        g.kind = 'drag';
        var start = G.client(view, g.x, g.y);
        s.pointerId = e.pointerId;
        G.move(out, start);
        G.button(out, 1, true, start);
      }
      if (g.kind === 'drag' && e.pointerId === g.id) {
        g.last = G.client(view, e.clientX, e.clientY);
        G.move(out, g.last);
      } else if (g.kind === 'pinch' && s.touchCount === 2) {
        // Spreading the fingers brings the camera nearer, as the wheel away does.
        var p = G.client(view, e.clientX, e.clientY);
        var spread = G.spread(s);
        for (; spread / g.spread >= G.kPinchRatio; g.spread *= G.kPinchRatio) G.wheel(out, 1, p);
        for (; g.spread / spread >= G.kPinchRatio; g.spread /= G.kPinchRatio) G.wheel(out, -1, p);
      }
    },

    endDrag: function(g, view, out) {
      QvGestures.button(out, 1, false, g.last || QvGestures.client(view, g.x, g.y));
    },

    touchUp: function(s, e, view, out) {
      var G = QvGestures;
      if (!(e.pointerId in s.touches)) return;
      delete s.touches[e.pointerId];
      s.touchCount--;
      var g = s.gesture;
      if (g && g.id === e.pointerId) {
        if (g.kind === 'tap' && e.type === 'pointerup') G.click(out, G.client(view, g.x, g.y));
        if (g.kind === 'drag') G.endDrag(g, view, out);
        g.kind = 'over';
      } else if (g && g.kind === 'pinch') {
        g.kind = 'over';
      }
      if (s.touchCount === 0) s.gesture = null;
    },

    key: function(s, e, view, out) {
      var G = QvGestures;
      if (e.altKey || e.metaKey || e.ctrlKey) return;  // Ctrl+ and Ctrl- stay the browser's zoom
      var drag = G.keyDrags[e.key];
      if (drag) {
        // Not in the middle of a drag by mouse or finger.
        if (!s.captured && s.buttons === 0 && !s.gesture) {
          var from = G.centre(view), to = [from[0] + drag[0], from[1] + drag[1]];
          G.move(out, from);
          G.button(out, 1, true, from);
          G.move(out, to);
          G.button(out, 1, false, to);
        }
      } else if (G.keyNotches[e.key]) {
        G.wheel(out, G.keyNotches[e.key], G.centre(view));
      } else if (G.clickKeys[e.key]) {
        // A held key repeats: one click for one press.
        if (!e.repeat) G.click(out, G.squarePoint(view.outline, view.width, view.height));
      } else {
        return;
      }
      out.effects.preventDefault = true;
    },

    // A client pixel on the square: the centre of the part of its outline
    // (a convex polygon, [x0, y0, x1, y1, ...]) inside the client area; the
    // client area's centre when none of it is.
    squarePoint: function(outline, width, height) {
      var G = QvGestures;
      var poly = [];
      for (var i = 0; outline && i + 1 < outline.length; i += 2) poly.push([outline[i], outline[i + 1]]);
      // Pixel centres are at whole numbers: the client area is [0, w - 1].
      poly = G.clip(poly, 0, 0, 1);
      poly = G.clip(poly, 0, width - 1, -1);
      poly = G.clip(poly, 1, 0, 1);
      poly = G.clip(poly, 1, height - 1, -1);
      if (poly.length === 0) return G.centre({width: width, height: height});
      var area = 0, cx = 0, cy = 0, mx = 0, my = 0;
      for (var j = 0; j < poly.length; ++j) {
        var a = poly[j], b = poly[(j + 1) % poly.length];
        var cross = a[0] * b[1] - b[0] * a[1];
        area += cross;
        cx += (a[0] + b[0]) * cross;
        cy += (a[1] + b[1]) * cross;
        mx += a[0] / poly.length;
        my += a[1] / poly.length;
      }
      // A sliver (the square seen edge on): the mean of its corners.
      var c = Math.abs(area) >= 1 ? [cx / (3 * area), cy / (3 * area)] : [mx, my];
      return [Math.round(c[0]), Math.round(c[1])];
    },

    // The part of a polygon where coordinate `axis` (0 x, 1 y) is at least
    // `at` (side 1) or at most `at` (side -1).
    clip: function(poly, axis, at, side) {
      var inside = function(p) { return (p[axis] - at) * side >= 0; };
      var result = [];
      for (var i = 0; i < poly.length; ++i) {
        var a = poly[i], b = poly[(i + 1) % poly.length];
        if (inside(a)) result.push(a);
        if (inside(a) !== inside(b)) {
          var t = (at - a[axis]) / (b[axis] - a[axis]);
          var p = [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];
          p[axis] = at;
          result.push(p);
        }
      }
      return result;
    },
  },
};

mergeInto(LibraryManager.library, LibraryQuorvaleneWebGestures);
