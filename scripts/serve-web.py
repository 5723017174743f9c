#!/usr/bin/env python3
"""Serves the browser build on 127.0.0.1 on a free port and prints its address.

    scripts/serve-web.py [DIR]     (`make serve` serves build-web/)

Exit status: 0 after Ctrl-C; 2 when DIR holds no index.html.
"""
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    # Browsers compile WebAssembly while it downloads only with this type.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    args = sys.argv[1:]
    if args and args[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    folder = args[0] if args else "build-web"
    if not os.path.isfile(os.path.join(folder, "index.html")):
        print(f"serve-web: no index.html in {folder}: run 'make web' first", file=sys.stderr)
        return 2
    handler = functools.partial(Handler, directory=folder)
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
