// The page's input for the browser backend (backend_web.cpp), linked with
// --js-library: mouse, touch, wheel, touchpad and keyboard become the mouse
// messages the program already understands, queued through QvWeb.push as
// records of the kinds in QvEvent (made from web_events.h). Positions are
// client pixels: device pixels from the canvas's top-left corner, as a
// DPI-aware desktop window's client area has them.
//
//   mouse        buttons, moves and capture as they are; a right press takes
//                the pointer capture at once, so a fast flick out of the
//                canvas still orbits
//   wheel        a notch (an event of kNotchPixels or more) is one notch;
//                smaller deltas (touchpads, precision wheels, Ctrl+wheel
//                pinches) add up until they make one
//   touch        a tap (lifted within kTapSlop) is a left click where the
//                finger landed; a one-finger drag is a right-drag; a pinch
//                is one wheel notch per kPinchStep of spread
//   keyboard     arrows are short right-drags, + and - wheel notches,
//                Enter and Space a left click on the square as it is drawn

var LibraryQuorvaleneWebInput = {
  $QvInput__deps: ['$QvWeb', '$QvEvent'],
  $QvInput: {
    captured: false,  // the program holds the capture (SetCapture)
    pointerId: -1,    // the pointer a capture is for
    buttons: 0,       // DOM button bits last reported (1 left, 2 right, 4 middle)
    wheelRest: 0,     // wheel pixels not yet a notch
    wheelAt: -1e9,    // time of the last wheel event
    touches: {},      // pointerId -> [clientX, clientY] of each finger down
    touchCount: 0,
    gesture: null,    // {kind: 'tap' | 'drag' | 'pinch' | 'over', ...}

    kNotchPixels: 40,    // CSS pixels a wheel turns for one notch (a line is 40)
    kWheelPauseMs: 400,  // after this, small deltas start a new notch
    kTapSlop: 10,        // CSS pixels a finger may move and still tap
    kPinchStep: Math.log(1.25),  // a notch each time the spread grows or shrinks by a quarter
    kKeyTurn: 24,        // CSS pixels of right-drag per arrow key
    kKeyLift: 4,
    kBackground: [0, 0, 255],  // the program clears to blue

    attach: function(canvas) {
      var I = QvInput;
      QvWeb.listen(canvas, 'pointerdown', I.onPointerDown);
      QvWeb.listen(canvas, 'pointerup', I.onPointerUp);
      QvWeb.listen(canvas, 'pointercancel', I.onPointerUp);
      QvWeb.listen(canvas, 'pointermove', I.onPointerMove);
      QvWeb.listen(canvas, 'lostpointercapture', I.onLostCapture);
      QvWeb.listen(canvas, 'wheel', I.onWheel, {passive: false});
      QvWeb.listen(canvas, 'keydown', I.onKey);
      QvWeb.listen(canvas, 'contextmenu', function(e) { e.preventDefault(); });
      // A drag that ends outside the canvas must not open the page's menu.
      QvWeb.listen(window, 'contextmenu', function(e) { if (I.captured) e.preventDefault(); });
      QvWeb.listen(window, 'blur', I.onBlur);
    },

    // Client pixels of a point in CSS pixels of the viewport.
    client: function(clientX, clientY) {
      var canvas = QvWeb.canvas;
      var r = canvas.getBoundingClientRect();
      var sx = r.width > 0 ? canvas.width / r.width : 1;
      var sy = r.height > 0 ? canvas.height / r.height : 1;
      return [Math.floor((clientX - r.left) * sx), Math.floor((clientY - r.top) * sy)];
    },

    move: function(p) { QvWeb.push([QvEvent.Move, p[0], p[1]]); },
    button: function(index, down, p) {
      QvWeb.push([QvEvent.Button, index, down ? 1 : 0, p[0], p[1]]);
      // The page's live region learns of left clicks from any source.
      if (index === 0 && down) {
        QvWeb.canvas.dispatchEvent(new CustomEvent('quorvalene-click', {detail: {x: p[0], y: p[1]}}));
      }
    },
    wheel: function(delta, p) { QvWeb.push([QvEvent.Wheel, delta, p[0], p[1]]); },
    click: function(p) {
      QvInput.move(p);
      QvInput.button(0, true, p);
      QvInput.button(0, false, p);
    },

    // Takes the pointer capture in the page, before the program has seen
    // the press: moves that leave the canvas before its next frame come.
    capture: function(pointerId) {
      try { QvWeb.canvas.setPointerCapture(pointerId); } catch (e) {}
    },

    // --- Mouse: DOM button numbers (0 left, 1 middle, 2 right) to the
    // program's (0 left, 1 right, 2 middle) and to the bits of `buttons`.
    buttonIndex: {0: 0, 1: 2, 2: 1},
    buttonBit: {0: 1, 1: 4, 2: 2},

    onMouseButton: function(e) {
      var I = QvInput;
      var index = I.buttonIndex[e.button];
      if (index === undefined) return;
      var bit = I.buttonBit[e.button];
      var down = (e.buttons & bit) !== 0;
      if (down === ((I.buttons & bit) !== 0)) return;
      I.buttons = (I.buttons & ~bit) | (down ? bit : 0);
      if (down) I.pointerId = e.pointerId;
      if (down && index === 1) I.capture(e.pointerId);
      I.button(index, down, I.client(e.clientX, e.clientY));
    },

    onPointerDown: function(e) {
      if (e.pointerType === 'mouse') QvInput.onMouseButton(e);
      else QvInput.onTouchDown(e);
    },

    onPointerUp: function(e) {
      if (e.pointerType === 'mouse') QvInput.onMouseButton(e);
      else QvInput.onTouchUp(e);
    },

    onPointerMove: function(e) {
      var I = QvInput;
      if (e.pointerType !== 'mouse') {
        I.onTouchMove(e);
        return;
      }
      // A press or release of a second button arrives as a move.
      if (e.button >= 0) I.onMouseButton(e);
      I.move(I.client(e.clientX, e.clientY));
    },

    onLostCapture: function() {
      // The capture also ends by itself after the last button goes up; the
      // program releases it when it sees that button-up.
      if (!QvInput.captured || QvInput.buttons === 0) return;
      QvInput.captured = false;
      QvWeb.push([QvEvent.CaptureLost]);
    },

    onBlur: function() {
      var I = QvInput;
      if (!I.captured) return;
      I.captured = false;
      try {
        if (QvWeb.canvas.hasPointerCapture(I.pointerId)) QvWeb.canvas.releasePointerCapture(I.pointerId);
      } catch (e) {}
      QvWeb.push([QvEvent.CaptureLost]);
    },

    // The program's SetCapture and ReleaseCapture.
    setCapture: function(captured) {
      var I = QvInput;
      I.captured = !!captured;
      try {
        if (captured) {
          QvWeb.canvas.setPointerCapture(I.pointerId);
        } else if (QvWeb.canvas.hasPointerCapture(I.pointerId)) {
          QvWeb.canvas.releasePointerCapture(I.pointerId);
        }
      } catch (e) {
        // No such pointer any more (or a key's drag): nothing to hold.
      }
    },

    // --- Wheel and touchpad.
    onWheel: function(e) {
      var I = QvInput;
      e.preventDefault();  // neither the page's scroll nor its zoom (Ctrl+wheel)
      if (e.deltaY === 0) return;
      var pixels = e.deltaY;
      if (e.deltaMode === 1) pixels *= I.kNotchPixels;
      else if (e.deltaMode === 2) pixels *= QvWeb.canvas.getBoundingClientRect().height || 240;
      var p = I.client(e.clientX, e.clientY);
      // A negative deltaY turns the wheel away from the user.
      var notch = pixels < 0 ? 120 : -120;
      if (Math.abs(pixels) >= I.kNotchPixels) {
        I.wheelRest = 0;
        I.wheel(notch, p);
        return;
      }
      if (e.timeStamp - I.wheelAt > I.kWheelPauseMs || (I.wheelRest < 0) !== (pixels < 0)) I.wheelRest = 0;
      I.wheelAt = e.timeStamp;
      I.wheelRest += pixels;
      if (Math.abs(I.wheelRest) >= I.kNotchPixels) {
        I.wheelRest -= pixels < 0 ? -I.kNotchPixels : I.kNotchPixels;
        I.wheel(notch, p);
      }
    },

    // --- Touch (and pen): one finger taps or drags, two pinch.
    spread: function() {
      var points = [];
      for (var id in QvInput.touches) points.push(QvInput.touches[id]);
      return Math.hypot(points[0][0] - points[1][0], points[0][1] - points[1][1]) || 1;
    },

    onTouchDown: function(e) {
      var I = QvInput;
      e.preventDefault();
      I.capture(e.pointerId);
      if (!(e.pointerId in I.touches)) I.touchCount++;
      I.touches[e.pointerId] = [e.clientX, e.clientY];
      var g = I.gesture;
      if (I.touchCount === 1) {
        I.gesture = {kind: 'tap', id: e.pointerId, x: e.clientX, y: e.clientY};
      } else if (I.touchCount === 2 && g && (g.kind === 'tap' || g.kind === 'drag')) {
        if (g.kind === 'drag') I.endDrag(g);
        I.gesture = {kind: 'pinch', spread: I.spread()};
      } else if (g) {
        g.kind = 'over';  // a third finger: nothing more until all are lifted
      }
    },

    onTouchMove: function(e) {
      var I = QvInput;
      if (!(e.pointerId in I.touches)) return;
      I.touches[e.pointerId] = [e.clientX, e.clientY];
      var g = I.gesture;
      if (!g) return;
      if (g.kind === 'tap' && e.pointerId === g.id &&
          Math.hypot(e.clientX - g.x, e.clientY - g.y) > I.kTapSlop) {
        // A drag after all: it starts where the finger landed.
        g.kind = 'drag';
        var start = I.client(g.x, g.y);
        I.pointerId = e.pointerId;
        I.move(start);
        I.button(1, true, start);
      }
      if (g.kind === 'drag' && e.pointerId === g.id) {
        g.last = I.client(e.clientX, e.clientY);
        I.move(g.last);
      } else if (g.kind === 'pinch' && I.touchCount === 2) {
        var steps = Math.log(I.spread() / g.spread) / I.kPinchStep;
        // Spreading the fingers brings the camera nearer, as the wheel away does.
        for (; steps >= 1; --steps) {
          g.spread *= Math.exp(I.kPinchStep);
          I.wheel(120, I.client(e.clientX, e.clientY));
        }
        for (; steps <= -1; ++steps) {
          g.spread /= Math.exp(I.kPinchStep);
          I.wheel(-120, I.client(e.clientX, e.clientY));
        }
      }
    },

    endDrag: function(g) {
      QvInput.button(1, false, g.last || QvInput.client(g.x, g.y));
    },

    onTouchUp: function(e) {
      var I = QvInput;
      if (!(e.pointerId in I.touches)) return;
      delete I.touches[e.pointerId];
      I.touchCount--;
      var g = I.gesture;
      if (g && g.id === e.pointerId) {
        if (g.kind === 'tap' && e.type === 'pointerup') I.click(I.client(g.x, g.y));
        if (g.kind === 'drag') I.endDrag(g);
        g.kind = 'over';
      } else if (g && g.kind === 'pinch') {
        g.kind = 'over';
      }
      if (I.touchCount === 0) I.gesture = null;
    },

    // --- Keyboard: the same messages a mouse would send.
    onKey: function(e) {
      var I = QvInput;
      if (e.altKey || e.metaKey || e.ctrlKey) return;  // Ctrl+ and Ctrl- stay the browser's zoom
      var turn = {ArrowLeft: [-I.kKeyTurn, 0], ArrowRight: [I.kKeyTurn, 0],
                  // Up raises the camera: a right-drag downwards.
                  ArrowUp: [0, I.kKeyLift], ArrowDown: [0, -I.kKeyLift]}[e.key];
      if (turn) {
        // Not in the middle of a drag by mouse or finger.
        if (!I.captured && I.buttons === 0 && !I.gesture) I.keyDrag(turn[0], turn[1]);
      } else if (e.key === '+' || e.key === '=') {
        I.wheel(120, I.centre());
      } else if (e.key === '-' || e.key === '_') {
        I.wheel(-120, I.centre());
      } else if (e.key === 'Enter' || e.key === ' ') {
        if (!e.repeat) I.click(I.squareCentre());
      } else {
        return;
      }
      e.preventDefault();
    },

    centre: function() {
      return [QvWeb.canvas.width >> 1, QvWeb.canvas.height >> 1];
    },

    keyDrag: function(dx, dy) {
      var I = QvInput;
      // In CSS pixels: the orbit is per logical pixel, so a key turns the
      // camera as far at every ratio.
      var r = window.devicePixelRatio || 1;
      var from = I.centre();
      var to = [from[0] + Math.round(dx * r), from[1] + Math.round(dy * r)];
      I.move(from);
      I.button(1, true, from);
      I.move(to);
      I.button(1, false, to);
    },

    // The middle of the square as the canvas shows it: the centre of the
    // pixels that are not the background (the square is convex, so that
    // point is on it); the client area's centre when none is in view.
    squareCentre: function() {
      var canvas = QvWeb.canvas;
      var w = canvas.width, h = canvas.height;
      var copy = document.createElement('canvas');
      copy.width = w;
      copy.height = h;
      var context = copy.getContext('2d', {willReadFrequently: true});
      context.drawImage(canvas, 0, 0);
      var data = context.getImageData(0, 0, w, h).data;
      var bg = QvInput.kBackground;
      var sx = 0, sy = 0, n = 0;
      for (var y = 0, i = 0; y < h; ++y) {
        for (var x = 0; x < w; ++x, i += 4) {
          if (data[i] === bg[0] && data[i + 1] === bg[1] && data[i + 2] === bg[2]) continue;
          sx += x;
          sy += y;
          ++n;
        }
      }
      return n > 0 ? [Math.floor(sx / n), Math.floor(sy / n)] : QvInput.centre();
    },
  },
};

mergeInto(LibraryManager.library, LibraryQuorvaleneWebInput);
