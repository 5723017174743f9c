// The page's half of the session (app/main_web.cpp), linked with
// --js-library: it only moves bytes. A file to play goes in as it is (the
// program reads and checks it with the replay tool's parser); the recording
// comes out as the program wrote it and is saved as a file. The page's
// controls (web/index.html) call Module.saveSession() and
// Module.playSession(file) and hear back through 'quorvalene-session' events
// on the document: {kind: 'saved' | 'refused' | 'playing' | 'played', name, text}
// ('saved' with text 'cut' when the recording stopped at its size limit).
//
// Requests wait for the program's next look at its queue, which they wake.
// While a script plays the page's own input is dropped (QvWeb.held), and
// the window takes the script's sizes, in device pixels.

var LibraryQuorvaleneSession = {
  $QvSession__deps: ['$QvWeb'],
  $QvSession: {
    maxBytes: 0,
    request: null,    // {kind: 1 save | 2 play, name, size, bytes}
    restWake: null,   // ends a qv_session_rest early

    tell: function(kind, name, text) {
      document.dispatchEvent(new CustomEvent('quorvalene-session', {detail: {kind: kind, name: name, text: text}}));
    },

    ask: function(request) {
      QvSession.request = request;
      if (QvSession.restWake) QvSession.restWake();
      else if (Module['wake']) Module['wake']();
    },

    // The name a saved session takes: the local date and time of the save.
    fileName: function(date) {
      function two(n) { return (n < 10 ? '0' : '') + n; }
      return 'quorvalene-' + date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate()) +
             '-' + two(date.getHours()) + two(date.getMinutes()) + '.replay';
    },
  },

  qv_session_init__deps: ['$QvSession'],
  qv_session_init: function(maxBytes) {
    QvSession.maxBytes = maxBytes;
    Module['saveSession'] = function() { QvSession.ask({kind: 1}); };
    // A file larger than the program reads is not read at all: the program
    // says why from its size.
    Module['playSession'] = function(file) {
      if (file.size > QvSession.maxBytes) {
        QvSession.ask({kind: 2, name: file.name, size: file.size, bytes: null});
        return Promise.resolve();
      }
      return file.arrayBuffer().then(function(buffer) {
        QvSession.ask({kind: 2, name: file.name, size: buffer.byteLength, bytes: new Uint8Array(buffer)});
      }, function(error) {
        QvSession.tell('refused', file.name, file.name + ': ' + (error && error.message ? error.message : 'cannot be read'));
      });
    };
  },

  qv_session_request__deps: ['$QvSession'],
  qv_session_request: function(info) {
    var r = QvSession.request;
    if (!r) return 0;
    if (r.kind === 2) {
      r.nameBytes = new TextEncoder().encode(r.name);
      HEAP32[info >> 2] = Math.min(r.size, 0x7fffffff);
      HEAP32[(info >> 2) + 1] = r.nameBytes.length;
      HEAP32[(info >> 2) + 2] = r.bytes ? 1 : 0;
    } else {
      QvSession.request = null;
    }
    return r.kind;
  },

  qv_session_take__deps: ['$QvSession'],
  qv_session_take: function(name, bytes) {
    var r = QvSession.request;
    QvSession.request = null;
    if (!r || r.kind !== 2) return;
    HEAPU8.set(r.nameBytes, name);
    if (r.bytes) HEAPU8.set(r.bytes, bytes);
  },

  qv_session_saved__deps: ['$QvSession'],
  qv_session_saved: function(text, length, cut) {
    var name = QvSession.fileName(new Date());
    var blob = new Blob([HEAPU8.slice(text, text + length)], {type: 'text/plain'});
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(link.href); }, 60000);
    QvSession.tell('saved', name, cut ? 'cut' : '');
  },

  qv_session_say__deps: ['$QvSession'],
  qv_session_say: function(line) {
    QvSession.tell('refused', '', UTF8ToString(line));
  },

  qv_session_playing__deps: ['$QvSession', '$QvWeb'],
  qv_session_playing: function(on, name) {
    QvWeb.held = !!on;
    QvSession.tell(on ? 'playing' : 'played', UTF8ToString(name), '');
  },

  qv_session_rest__deps: ['$QvSession', '$QvWeb'],
  qv_session_rest: function(ms) {
    return QvWeb.sleep(function(done) {
      var timer = setTimeout(done, ms);
      QvSession.restWake = done;
      return function() {
        clearTimeout(timer);
        QvSession.restWake = null;
      };
    });
  },

  qv_session_wake_soon__deps: ['$QvWeb'],
  qv_session_wake_soon: function() {
    setTimeout(function() { if (QvWeb.eventWake) QvWeb.eventWake(); }, 0);
  },

  qv_session_window_size__deps: ['$QvWeb'],
  qv_session_window_size: function(width, height) {
    if (!QvWeb.frame) return;
    var ratio = window.devicePixelRatio || 1;
    QvWeb.frame.style.width = (width / ratio) + 'px';
    QvWeb.frame.style.height = (height / ratio) + 'px';
  },

  qv_session_own_size__deps: ['$QvWeb'],
  qv_session_own_size: function(out) {
    HEAP32[out >> 2] = QvWeb.width;
    HEAP32[(out >> 2) + 1] = QvWeb.height;
    HEAP32[(out >> 2) + 2] = QvWeb.minimized ? 1 : 0;
  },
};

mergeInto(LibraryManager.library, LibraryQuorvaleneSession);
