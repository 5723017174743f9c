#!/usr/bin/env python3
"""Serves the browser build on 127.0.0.1 on a free port and prints its address.

    scripts/serve-web.py [--isolated] [DIR]     (`make serve` serves build-web/)

Only the page's own files are served: /, /index.html, /quorvalene.js and
/quorvalene.wasm from DIR; every other path is 404 (no listings, nothing else
of the build folder). --isolated adds the cross-origin isolation headers
(COOP/COEP), which give the page a fine performance.now() clock.

Exit status: 0 after Ctrl-C; 2 for a bad argument or when DIR holds no
index.html.
"""
import http.server
import os
import sys

# URL path -> (file in DIR, type). Browsers compile WebAssembly while it
# downloads only with its own type.
PAGE_FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/index.html": ("index.html", "text/html; charset=utf-8"),
    "/quorvalene.js": ("quorvalene.js", "text/javascript"),
    "/quorvalene.wasm": ("quorvalene.wasm", "application/wasm"),
}

ISOLATION_HEADERS = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
}


def make_handler(folder, isolated):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.answer(with_body=True)

        def do_HEAD(self):
            self.answer(with_body=False)

        def answer(self, with_body):
            # The path is looked up as it came, not decoded: the four names
            # are plain, so any escape, dot segment or other name is not one.
            path = self.path.split("?", 1)[0]
            entry = PAGE_FILES.get(path)
            body = None
            if entry is not None:
                try:
                    # Read on each request, so a rebuild is served at once.
                    with open(os.path.join(folder, entry[0]), "rb") as f:
                        body = f.read()
                except OSError:
                    body = None
            if body is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", entry[1])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            if isolated:
                for name, value in ISOLATION_HEADERS.items():
                    self.send_header(name, value)
            super().end_headers()

        def log_message(self, format, *args):
            pass

    return Handler


def main():
    folder = None
    isolated = False
    for arg in sys.argv[1:]:
        if arg in ("-h", "--help"):
            print(__doc__.strip())
            return 0
        if arg == "--isolated":
            isolated = True
        elif arg.startswith("-") or folder is not None:
            print(f"serve-web: bad argument '{arg}' (see --help)", file=sys.stderr)
            return 2
        else:
            folder = arg
    folder = folder or "build-web"
    if not os.path.isfile(os.path.join(folder, "index.html")):
        print(f"serve-web: no index.html in {folder}: run 'make web' first", file=sys.stderr)
        return 2
    handler = make_handler(os.path.abspath(folder), isolated)
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        host, port = server.server_address[:2]
        print(f"Quorvalene: http://{host}:{port}/  (Ctrl-C stops)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
