// The page's half of the browser backend (backend_web.cpp), linked with
// --js-library. DOM events (turned into the program's messages by
// backend_web_input.js) become small records in a queue that the program
// reads in PumpEvents; nothing here calls into the program, which may be
// suspended inside a Present. The waits suspend it (Asyncify); the event
// that ends one resumes it at once, inside that event's own task.
//
// Pacing: when a frame may go to the canvas is the rule every backend
// follows (present_pacing.h), asked by the program's half. This half only
// supplies what the rule needs of the browser: the clock (inside an
// animation frame, that frame's time: the refresh a change put then shows
// at), the refresh a change put outside one showed at (the next animation
// frame), the refresh period measured between animation frames, and the
// waits: for the next animation frame, or for an event. An idle page asks
// for no animation frames.
//
// The page provides a canvas with id "quorvalene" inside a frame with id
// "quorvalene-frame"; the frame is what the user resizes. Presenting goes
// through the 2D context's putImageData; "?present=webgl" in the page's
// address uses a WebGL texture instead (kept for measuring the two).

var LibraryQuorvaleneWeb = {
  $QvWeb__deps: ['$QvEvent'],
  $QvWeb: {
    canvas: null,
    frame: null,
    ctx: null,        // 2D context, or null with the WebGL presenter
    gl: null,         // WebGL presenter state
    scratch: null,    // a frame of another size than the canvas, for stretching
    events: [],
    eventWake: null,  // ends the program's wait for an event
    frameWake: null,  // ends a qv_web_wait_frame early
    refreshWake: null,  // ends a qv_web_wait_refresh, inside an animation frame
    refreshUntil: 0,    // ... the first at or after this time
    refreshAfterShown: false,  // ... counted from the refresh the last change showed at
    // A change put inside one of our animation frames shows at that refresh,
    // one put outside them at the next.
    inFrame: false,
    tickTime: 0,      // the time of the animation frame being run
    shownAt: -1,      // the refresh that showed the last change put; -1: not come yet
    intervals: [],    // the last few periods between two of our frames in a row
    tickAsked: false,
    tickInFrame: false,        // the tick asked for was asked inside a frame
    everyFrame: false, // the benchmark's old pacing (qv_web_every_frame)
    stale: true,      // the canvas lost its picture: the next present sends it all
    width: 0,         // the client size last reported to the program, in device pixels
    height: 0,
    hidden: false,    // the page cannot be seen (qv_web_page_hidden)
    listeners: [],
    // Frame counters for people and benchmarks; see web/index.html.
    // frames: passes of the program's loop (each time it resumed from a wait);
    // animationFrames: animation frames the program asked for.
    stats: {presents: 0, frames: 0, animationFrames: 0, firstPresentMs: -1, presentMs: 0, busyMs: [],
            resumedAt: -1},

    // While a recorded session plays (app/session_web.js) the program's
    // input comes from the script: the page's own is dropped.
    held: false,

    push: function(record) {
      if (QvWeb.held) return;
      QvWeb.events.push(record);
      if (!QvWeb.batching && QvWeb.eventWake) QvWeb.eventWake();
    },

    // Runs one DOM event's handler with the program asleep: the records it
    // queues (a tap is a move, a press and a release) reach the program
    // together, as a desktop's queue would hold them, and it wakes once.
    batching: false,
    batch: function(handler, e) {
      if (QvWeb.batching) return handler(e);
      var queued = QvWeb.events.length;
      QvWeb.batching = true;
      try {
        return handler(e);
      } finally {
        QvWeb.batching = false;
        if (QvWeb.events.length !== queued && QvWeb.eventWake) QvWeb.eventWake();
      }
    },

    listen: function(target, type, handler, options) {
      var batched = function(e) { return QvWeb.batch(handler, e); };
      target.addEventListener(type, batched, options);
      QvWeb.listeners.push([target, type, batched, options]);
    },

    // A hidden page (another tab in front, the browser minimised, the page
    // kept in the back/forward cache) is a window nobody can see, as one
    // that another covers: nobody resized it, so there is no size message
    // and the program keeps its device and its square's colour. It only
    // stops drawing (qv_web_page_hidden).
    onVisibility: function() {
      if (document.hidden === QvWeb.hidden) return;
      QvWeb.hidden = document.hidden;
      // A hidden page gets no animation frames: let the loop see the news.
      if (QvWeb.frameWake) QvWeb.frameWake();
      if (QvWeb.eventWake) QvWeb.eventWake();
    },

    // The largest canvas side browsers accept (Chromium and Firefox refuse a
    // canvas wider or taller than this), and the most pixels the window may
    // have: each one costs the program about 14 bytes (the device's colour
    // and depth buffers, the backend's copy of the frame and its RGBA), and
    // WebAssembly memory can grow but never shrink, so a window far larger
    // than any screen would keep its memory for the page's whole life. The
    // budget is the screen's own device pixels, at least a 3840 x 2160 one.
    maxSide: 16384,
    minBudget: 3840 * 2160,
    pixelBudget: function() {
      var ratio = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
      var s = typeof screen !== 'undefined' ? screen : {width: 0, height: 0};
      var area = Math.round((s.width || 0) * ratio) * Math.round((s.height || 0) * ratio);
      return Math.max(QvWeb.minBudget, area);
    },
    // The canvas size for a box of w x h device pixels: the box itself when
    // it fits, else scaled down, keeping its shape, to the largest size
    // within the side limit and the pixel budget. The browser stretches the
    // canvas over the box and pointer positions are scaled to it.
    fitCanvas: function(w, h, budget, maxSide) {
      w = Math.max(1, Math.round(w));
      h = Math.max(1, Math.round(h));
      var scale = Math.min(1, maxSide / w, maxSide / h, Math.sqrt(budget / (w * h)));
      if (scale >= 1) return [w, h];
      var fw = Math.max(1, Math.min(maxSide, Math.floor(w * scale)));
      var fh = Math.max(1, Math.min(maxSide, Math.floor(h * scale)));
      // Rounding down both sides keeps the area within the budget.
      return [fw, fh];
    },

    // The client area is the canvas's size in device pixels, as a DPI-aware
    // desktop window's is: its CSS size times devicePixelRatio, so frames
    // are drawn at the screen's own resolution. A new ratio (another screen,
    // the browser's zoom) is a new size.
    onResize: function(entries) {
      var entry = entries && entries[entries.length - 1];
      var device = entry && entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      var box = QvWeb.canvas.getBoundingClientRect();
      var ratio = window.devicePixelRatio || 1;
      var w = Math.round(box.width * ratio);
      var h = Math.round(box.height * ratio);
      // The device-pixel box is the exact size where the browser has it
      // (an emulated ratio leaves it at CSS pixels).
      if (device && Math.abs(device.inlineSize - w) <= 1 && Math.abs(device.blockSize - h) <= 1) {
        w = device.inlineSize;
        h = device.blockSize;
      }
      var fitted = QvWeb.fitCanvas(w, h, QvWeb.pixelBudget(), QvWeb.maxSide);
      w = fitted[0];
      h = fitted[1];
      var canvas = QvWeb.canvas;
      if (canvas.width !== w || canvas.height !== h) QvWeb.resizeCanvas(w, h);
      if (w === QvWeb.width && h === QvWeb.height) return;
      QvWeb.width = w;
      QvWeb.height = h;
      // A real new size, hidden or not, is a WM_SIZE: the program makes its
      // device anew, as a desktop window's does. The page hears of it too.
      QvWeb.push([QvEvent.Resize, w, h, QvWeb.dpi()]);
      canvas.dispatchEvent(new CustomEvent('quorvalene-resize', {detail: {width: w, height: h}}));
    },

    // The window's DPI, as a desktop's GetDpiForWindow has it: 96 per CSS
    // pixel's worth of device pixels. The program turns its camera by
    // logical pixels with it, so a drag of the same CSS length does the
    // same at every ratio.
    dpi: function() {
      return Math.max(1, Math.round(96 * (window.devicePixelRatio || 1)));
    },

    // A new ratio need not change the CSS box the observer watches: a
    // media query for the ratio tells.
    watchRatio: function() {
      var query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      var changed = function() {
        query.removeEventListener('change', changed);
        if (!QvWeb.canvas) return;
        QvWeb.onResize(null);
        QvWeb.watchRatio();
      };
      query.addEventListener('change', changed);
    },

    // New canvas pixels are blank: until the program draws at the new size,
    // show the old picture stretched.
    resizeCanvas: function(w, h) {
      var canvas = QvWeb.canvas;
      var old = null;
      if (QvWeb.ctx && canvas.width > 0 && canvas.height > 0) {
        old = document.createElement('canvas');
        old.width = canvas.width;
        old.height = canvas.height;
        old.getContext('2d').drawImage(canvas, 0, 0);
      }
      canvas.width = w;
      canvas.height = h;
      QvWeb.stale = true;
      if (old) {
        QvWeb.ctx.imageSmoothingEnabled = false;
        QvWeb.ctx.drawImage(old, 0, 0, w, h);
      } else if (QvWeb.gl) {
        QvWeb.drawGl();
      }
    },

    // rects: [x, y, width, height, ...], the parts of the frame that changed.
    present2d: function(pixels, w, h, rects) {
      var image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, w * h * 4), w, h);
      var canvas = QvWeb.canvas;
      var i;
      if (canvas.width === w && canvas.height === h) {
        for (i = 0; i < rects.length; i += 4) {
          QvWeb.ctx.putImageData(image, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
        }
        return;
      }
      // Another size than the canvas: keep the frame aside and stretch it.
      var s = QvWeb.scratch;
      if (!s || s.width !== w || s.height !== h) {
        s = QvWeb.scratch = document.createElement('canvas');
        s.width = w;
        s.height = h;
        rects = [0, 0, w, h];
      }
      var context = s.getContext('2d');
      for (i = 0; i < rects.length; i += 4) {
        context.putImageData(image, 0, 0, rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
      }
      QvWeb.ctx.imageSmoothingEnabled = false;
      QvWeb.ctx.drawImage(s, 0, 0, canvas.width, canvas.height);
    },

    makeGl: function(canvas) {
      var gl = canvas.getContext('webgl', {alpha: false, antialias: false, depth: false,
                                           stencil: false, preserveDrawingBuffer: true});
      if (!gl) return null;
      function shader(type, source) {
        var s = gl.createShader(type);
        gl.shaderSource(s, source);
        gl.compileShader(s);
        return s;
      }
      var program = gl.createProgram();
      gl.attachShader(program, shader(gl.VERTEX_SHADER,
        'attribute vec2 p; varying vec2 uv;' +
        'void main() { uv = vec2(p.x + 1.0, 1.0 - p.y) * 0.5; gl_Position = vec4(p, 0.0, 1.0); }'));
      // 32-bit frames arrive as bytes B, G, R, X: swizzled here, not on the CPU.
      gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
        'precision mediump float; varying vec2 uv; uniform sampler2D t; uniform float bgra;' +
        'void main() { vec4 c = texture2D(t, uv); gl_FragColor = vec4(mix(c.rgb, c.bgr, bgra), 1.0); }'));
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
      gl.useProgram(program);
      var buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
      var at = gl.getAttribLocation(program, 'p');
      gl.enableVertexAttribArray(at);
      gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
      var texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      return {gl: gl, bgra: gl.getUniformLocation(program, 'bgra'), width: 0, height: 0, bpp: 0};
    },

    presentGl: function(pixels, w, h, rects, bpp) {
      var g = QvWeb.gl, gl = g.gl;
      var format = bpp === 4 ? gl.RGBA : gl.RGB;
      var type = bpp === 4 ? gl.UNSIGNED_BYTE : gl.UNSIGNED_SHORT_5_6_5;
      if (g.width !== w || g.height !== h || g.bpp !== bpp) {
        gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, format, type, null);
        g.width = w;
        g.height = h;
        g.bpp = bpp;
        rects = [0, 0, w, h];
      }
      // WebGL 1 uploads whole rows only (no UNPACK_ROW_LENGTH): each
      // rectangle's band of rows.
      for (var i = 0; i < rects.length; i += 4) {
        var first = rects[i + 1], count = rects[i + 3];
        var rows = bpp === 4 ? new Uint8Array(HEAPU8.buffer, pixels + first * w * 4, count * w * 4)
                             : new Uint16Array(HEAPU8.buffer, pixels + first * w * 2, count * w);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, first, w, count, format, type, rows);
      }
      gl.uniform1f(g.bgra, bpp === 4 ? 1 : 0);
      QvWeb.drawGl();
    },

    drawGl: function() {
      var gl = QvWeb.gl.gl;
      gl.viewport(0, 0, QvWeb.canvas.width, QvWeb.canvas.height);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    },

    now: function() {
      return typeof performance !== 'undefined' ? performance.now() : Date.now();
    },

    // The clock the pacing rule reads: inside an animation frame, its time.
    clock: function() {
      return QvWeb.inFrame ? QvWeb.tickTime : QvWeb.now();
    },
    // The refresh period: the shortest of the last few measured, so that an
    // animation frame the browser skipped does not count as one; 0 until one
    // has been measured.
    refreshMs: function() {
      return QvWeb.intervals.length > 0 ? Math.min.apply(null, QvWeb.intervals) : 0;
    },
    askTick: function() {
      if (QvWeb.tickAsked) return;
      QvWeb.tickAsked = true;
      QvWeb.tickInFrame = QvWeb.inFrame;
      QvWeb.stats.animationFrames++;
      requestAnimationFrame(QvWeb.onTick);
    },
    onTick: function(time) {
      QvWeb.tickAsked = false;
      // Asked in the frame before: the display's refresh period.
      if (QvWeb.tickInFrame && time > QvWeb.tickTime) {
        QvWeb.intervals.push(Math.min(Math.max(time - QvWeb.tickTime, 4), 50));
        if (QvWeb.intervals.length > 8) QvWeb.intervals.shift();
      }
      QvWeb.tickTime = time;
      if (QvWeb.shownAt < 0) QvWeb.shownAt = time;
      if (!QvWeb.refreshWake) return;
      var until = QvWeb.refreshUntil;
      if (QvWeb.refreshAfterShown) until = QvWeb.shownAt < 0 ? Infinity : QvWeb.shownAt + until;
      QvWeb.inFrame = true;
      try {
        // Still asleep: the next frame, asked from inside this one. Else the
        // program draws for this refresh now, inside it.
        if (time < until) QvWeb.askTick();
        else QvWeb.refreshWake();
      } finally {
        QvWeb.inFrame = false;
      }
    },

    // Suspends the program until `arm`'s callback runs (it returns a
    // function that undoes what it set up). Busy time is from the resume
    // before to this wait.
    sleep: function(arm) {
      var stats = QvWeb.stats;
      // Called again when the program resumes: count only the first call.
      if (Asyncify.state === Asyncify.State.Normal && stats.resumedAt >= 0) {
        stats.busyMs.push(QvWeb.now() - stats.resumedAt);
        if (stats.busyMs.length > 600) stats.busyMs.shift();
      }
      return Asyncify.handleSleep(function(wakeUp) {
        var disarm = null, woken = false;
        function done() {
          if (woken) return;
          woken = true;
          if (disarm) disarm();
          stats.frames++;
          stats.resumedAt = QvWeb.now();
          wakeUp();
        }
        disarm = arm(done);
      });
    },
  },

  qv_web_open__deps: ['$QvWeb', '$QvInput'],
  qv_web_open: function(width, height, title) {
    var canvas = document.getElementById('quorvalene');
    var frame = document.getElementById('quorvalene-frame');
    if (!canvas || !frame || QvWeb.canvas) return 0;
    var wantGl = /[?&]present=webgl(&|$)/.test(location.search);
    QvWeb.canvas = canvas;
    QvWeb.frame = frame;
    // The window opens at the desktop's size in CSS pixels; the observer
    // then gives the program the device pixels of that box.
    canvas.width = width;
    canvas.height = height;
    frame.style.width = width + 'px';
    frame.style.height = height + 'px';
    QvWeb.gl = wantGl ? QvWeb.makeGl(canvas) : null;
    QvWeb.ctx = QvWeb.gl ? null : canvas.getContext('2d', {alpha: false});
    if (!QvWeb.ctx && !QvWeb.gl) {
      QvWeb.canvas = null;
      return 0;
    }
    QvWeb.presenter = QvWeb.gl ? 'webgl' : '2d';
    // For the page and for measuring: which presenter, and the counters.
    Module['presenter'] = QvWeb.presenter;
    Module['stats'] = QvWeb.stats;
    // The program's WebAssembly memory, in bytes (it grows, never shrinks).
    Module['memoryBytes'] = function() { return HEAPU8.buffer.byteLength; };
    // Ends the program's wait for an event, as the slow timer would: the loop
    // makes one more frame now (tests wait for frames with it).
    Module['wake'] = function() {
      if (QvWeb.eventWake) QvWeb.eventWake();
    };
    QvWeb.width = width;
    QvWeb.height = height;
    QvWeb.stale = true;
    document.title = UTF8ToString(title);

    QvInput.attach(canvas);
    QvWeb.listen(document, 'visibilitychange', QvWeb.onVisibility);
    // The frame's size is in CSS pixels; the observer reports the canvas's
    // size in device pixels, and the first report gives the program its
    // client size at this screen's ratio.
    QvWeb.observer = new ResizeObserver(QvWeb.onResize);
    try {
      QvWeb.observer.observe(canvas, {box: 'device-pixel-content-box'});
    } catch (e) {
      QvWeb.observer.observe(canvas);
    }
    QvWeb.watchRatio();
    return 1;
  },

  qv_web_close__deps: ['$QvWeb'],
  qv_web_close: function() {
    QvWeb.listeners.forEach(function(l) { l[0].removeEventListener(l[1], l[2], l[3]); });
    QvWeb.listeners = [];
    if (QvWeb.observer) QvWeb.observer.disconnect();
    QvWeb.observer = null;
    QvWeb.canvas = null;
    QvWeb.ctx = null;
    QvWeb.gl = null;
    QvWeb.events = [];
  },

  qv_web_show__deps: ['$QvWeb'],
  qv_web_show: function(shown) {
    if (!QvWeb.frame) return;
    QvWeb.frame.style.visibility = shown ? 'visible' : 'hidden';
    // A page opened in a background tab starts hidden.
    if (shown) QvWeb.onVisibility();
  },

  qv_web_set_capture__deps: ['$QvWeb', '$QvInput'],
  qv_web_set_capture: function(captured) {
    if (QvWeb.canvas) QvInput.setCapture(captured);
  },

  qv_web_poll_event__deps: ['$QvWeb', '$QvEvent'],
  qv_web_poll_event: function(record) {
    var e = QvWeb.events.shift();
    if (!e) return 0;
    for (var i = 0; i < QvEvent.RecordInts; ++i) HEAP32[(record >> 2) + i] = i < e.length ? e[i] : 0;
    return 1;
  },

  qv_web_wait_event__deps: ['$QvWeb'],
  qv_web_wait_event: function(timeoutMs) {
    // Until an event arrives, or timeoutMs (none when negative). An event
    // sooner than a refresh after the last change shown could not show
    // before the next animation frame anyway: it waits for that frame, with
    // whatever else arrives meanwhile, so the loop draws them all once.
    // While a session plays the page's own input is held back and the
    // script's next command is what the loop waits for: it looks again as
    // soon as the browser has run its other work (the player keeps the
    // script's time in its own rests).
    if (QvWeb.held && timeoutMs < 0) timeoutMs = 0;
    return QvWeb.sleep(function(done) {
      var timer = timeoutMs >= 0 ? setTimeout(done, timeoutMs) : null;
      QvWeb.eventWake = done;
      return function() {
        if (timer !== null) clearTimeout(timer);
        QvWeb.eventWake = null;
      };
    });
  },

  qv_web_wait_refresh__deps: ['$QvWeb'],
  qv_web_wait_refresh: function(untilMs, afterShown) {
    // Until the first animation frame at or after untilMs (counted from the
    // refresh the last change showed at, when afterShown: that refresh may
    // not have come yet), inside it. Events meanwhile are only queued: the
    // loop takes them all then and draws one frame of them.
    return QvWeb.sleep(function(done) {
      QvWeb.refreshWake = done;
      QvWeb.refreshUntil = untilMs;
      QvWeb.refreshAfterShown = !!afterShown;
      QvWeb.askTick();
      return function() {
        QvWeb.refreshWake = null;
      };
    });
  },

  qv_web_clock__deps: ['$QvWeb'],
  qv_web_clock: function() {
    return QvWeb.clock();
  },

  qv_web_refresh_ms__deps: ['$QvWeb'],
  qv_web_refresh_ms: function() {
    return QvWeb.refreshMs();
  },

  qv_web_shown_at__deps: ['$QvWeb'],
  qv_web_shown_at: function() {
    return QvWeb.shownAt;
  },

  qv_web_events_queued__deps: ['$QvWeb'],
  qv_web_events_queued: function() {
    return QvWeb.events.length > 0 ? 1 : 0;
  },

  qv_web_every_frame__deps: ['$QvWeb'],
  qv_web_every_frame: function() {
    // The pacing from before, for the benchmark only: every present waits
    // for the next animation frame, whatever happens meanwhile.
    QvWeb.everyFrame = typeof window !== 'undefined' && window['quorvaleneBenchPacing'] === 'every-frame';
    return QvWeb.everyFrame ? 1 : 0;
  },

  qv_web_wait_frame__deps: ['$QvWeb'],
  qv_web_wait_frame: function() {
    return QvWeb.sleep(function(done) {
      QvWeb.stats.animationFrames++;
      var request = requestAnimationFrame(done);
      QvWeb.frameWake = done;
      return function() {
        cancelAnimationFrame(request);
        QvWeb.frameWake = null;
      };
    });
  },

  qv_web_canvas_stale__deps: ['$QvWeb'],
  qv_web_canvas_stale: function() {
    var stale = QvWeb.stale;
    QvWeb.stale = false;
    return stale ? 1 : 0;
  },

  qv_web_wants_rgba__deps: ['$QvWeb'],
  qv_web_wants_rgba: function() {
    return QvWeb.gl ? 0 : 1;
  },

  qv_web_page_hidden__deps: ['$QvWeb'],
  qv_web_page_hidden: function() {
    return QvWeb.hidden ? 1 : 0;
  },

  qv_web_present__deps: ['$QvWeb'],
  qv_web_present: function(pixels, w, h, rectsPtr, rectCount, bpp) {
    if (!QvWeb.canvas) return 0;
    var t0 = QvWeb.now();
    // The refresh this change shows at (a failed one takes it too): this
    // animation frame's, or the next one's, which is asked for to learn it.
    if (!QvWeb.everyFrame) {
      if (QvWeb.inFrame) {
        QvWeb.shownAt = QvWeb.tickTime;
      } else {
        QvWeb.shownAt = -1;
        QvWeb.askTick();
      }
    }
    var rects = Array.prototype.slice.call(HEAP32.subarray(rectsPtr >> 2, (rectsPtr >> 2) + 4 * rectCount));
    try {
      if (QvWeb.gl) {
        QvWeb.presentGl(pixels, w, h, rects, bpp);
      } else {
        QvWeb.present2d(pixels, w, h, rects);
      }
    } catch (e) {
      console.error('quorvalene: present failed: ' + e);
      return 0;
    }
    var stats = QvWeb.stats;
    var t1 = QvWeb.now();
    stats.presentMs += t1 - t0;
    if (stats.presents++ === 0) {
      stats.firstPresentMs = t1;
      if (typeof performance !== 'undefined' && performance.mark) performance.mark('quorvalene-first-frame');
      // The page takes its loading line down.
      QvWeb.canvas.dispatchEvent(new Event('quorvalene-first-frame'));
    }
    return 1;
  },

  qv_web_display__deps: ['$QvWeb'],
  qv_web_display: function(out) {
    HEAP32[out >> 2] = screen.width | 0;
    HEAP32[(out >> 2) + 1] = screen.height | 0;
  },
};

mergeInto(LibraryManager.library, LibraryQuorvaleneWeb);
