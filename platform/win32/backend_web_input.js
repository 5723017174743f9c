// The page's input for the browser backend (backend_web.cpp), linked with
// --js-library: the DOM's pointer, wheel and key events go through the pure
// steps of backend_web_gestures.js, and what they give is carried out here:
// the mouse records queued for the program (QvWeb.push), the event's default
// action stopped, the pointer capture taken or released. Positions are client
// pixels: device pixels from the canvas's top-left corner, as a DPI-aware
// desktop window's client area has them. Enter and Space click where the
// program says it drew the square (qv_square_outline, app/web_square.cpp).

var LibraryQuorvaleneWebInput = {
  $QvInput__deps: ['$QvWeb', '$QvEvent', '$QvGestures'],
  $QvInput: {
    state: null,

    attach: function(canvas) {
      var I = QvInput;
      I.state = QvGestures.initial();
      ['pointerdown', 'pointerup', 'pointercancel', 'pointermove', 'lostpointercapture', 'keydown'].forEach(
        function(type) { QvWeb.listen(canvas, type, I.run); });
      QvWeb.listen(canvas, 'wheel', I.run, {passive: false});
      QvWeb.listen(canvas, 'contextmenu', function(e) { e.preventDefault(); });
      // A drag that ends outside the canvas must not open the page's menu.
      QvWeb.listen(window, 'contextmenu', function(e) { if (I.state.captured) e.preventDefault(); });
      QvWeb.listen(window, 'blur', I.run);
    },

    // What a step needs to know of the canvas for this event.
    view: function(e) {
      var canvas = QvWeb.canvas;
      var r = canvas.getBoundingClientRect();
      var view = {left: r.left, top: r.top, cssWidth: r.width, cssHeight: r.height,
                  width: canvas.width, height: canvas.height, outline: null};
      if (e.type === 'keydown' && QvGestures.clickKeys[e.key]) view.outline = QvInput.outline();
      return view;
    },

    // Where the program drew the square in its last frame: the corners of
    // its outline in client pixels, [x0, y0, x1, y1, ...] (none: not in view).
    outline: function() {
      if (typeof _qv_square_outline !== 'function') return null;
      var at = _qv_square_outline() >> 2;
      var count = HEAPF32[at];
      return Array.prototype.slice.call(HEAPF32.subarray(at + 1, at + 1 + 2 * count));
    },

    run: function(e) {
      var I = QvInput;
      if (!QvWeb.canvas) return;
      var out = QvGestures.step(I.state, e, I.view(e));
      I.state = out.state;
      var effects = out.effects;
      if (effects.preventDefault && e.preventDefault) e.preventDefault();
      var canvas = QvWeb.canvas;
      try {
        if (effects.capture !== undefined) canvas.setPointerCapture(effects.capture);
        if (effects.release !== undefined && canvas.hasPointerCapture(effects.release)) {
          canvas.releasePointerCapture(effects.release);
        }
      } catch (error) {
        // No such pointer any more (or a key's drag): nothing to hold.
      }
      out.records.forEach(function(record) {
        QvWeb.push(record);
        // The page's live region learns of left clicks from any source.
        if (record[0] === QvEvent.Button && record[1] === 0 && record[2] === 1) {
          canvas.dispatchEvent(new CustomEvent('quorvalene-click', {detail: {x: record[3], y: record[4]}}));
        }
      });
    },

    // The program's SetCapture and ReleaseCapture.
    setCapture: function(captured) {
      QvInput.run({type: 'setcapture', captured: !!captured});
    },
  },
};

mergeInto(LibraryManager.library, LibraryQuorvaleneWebInput);
