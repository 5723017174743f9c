"""scripts/serve-web.py's command line: its usage, its options and exit status."""
import asyncio
import os
import sys

USAGE = """\
Serves the browser build on 127.0.0.1 on a free port and prints its address.

    scripts/serve-web.py [--isolated] [--quiet] [--timeout SECONDS]
                         [--max-connections N] [DIR]     (`make serve` serves build-web/)

Only the page's own files are served: /, /index.html, /quorvalene.js and
/quorvalene.wasm from DIR; every other path is 404 (no listings, nothing else
of the build folder). Each file is answered gzip-compressed when the request's
Accept-Encoding allows it (and it is smaller), with an ETag and Last-Modified
so a reload gets 304 for what did not change; a rebuilt file is read and
compressed again at its next request. HTTP/1.1 is the h11 library's (Debian's
python3-h11); HTTP/1.0 requests get one answer each.

  --isolated            add the cross-origin isolation headers (COOP/COEP),
                        which give the page a fine performance.now() clock
  --quiet               no log; without it, one line on stderr per request
                        (and per client dropped or refused)
  --timeout SECONDS     a request's head must arrive within this time (from
                        the connection or the end of the last answer), and an
                        answer must keep being read; default 10
  --max-connections N   at most N connections at once (default 256). At the
                        cap a newcomer takes the place of the connection
                        waiting for a request that has been quiet longest
                        (idle, silent or trickling its head); when all N are
                        busy answering, newcomers wait in the listen backlog
                        (1024)

Limits on each request: a line of at most 8 KiB (414 if the request line is
longer, 431 if a header is), a head of at most 32 KiB and 64 header fields
(431); a malformed request is 400. Each of these answers closes the connection.

Exit status: 0 after Ctrl-C; 1 when it cannot listen or the h11 library is
missing; 2 for a bad argument or when DIR holds no index.html."""


def parse_arguments(argv):
    """((folder, options), None) or (None, a one-line complaint)."""
    options = {"isolated": False, "quiet": False, "timeout": 10.0, "max_connections": 256}
    folder = None
    arguments = list(argv)
    while arguments:
        arg = arguments.pop(0)
        name, equals, value = arg.partition("=")
        if arg in ("--isolated", "--quiet"):
            options[arg[2:]] = True
        elif name in ("--timeout", "--max-connections"):
            if not equals:
                if not arguments:
                    return None, f"{name} needs a value (see --help)"
                value = arguments.pop(0)
            try:
                number = float(value) if name == "--timeout" else int(value)
            except ValueError:
                number = 0
            if not number > 0 or number != number or number == float("inf"):
                return None, f"bad value '{value}' for {name}: a positive number (see --help)"
            options[name[2:].replace("-", "_")] = number
        elif arg.startswith("-") or folder is not None:
            return None, f"bad argument '{arg}' (see --help)"
        else:
            folder = arg
    return (folder or "build-web", options), None


def main(argv):
    if any(arg in ("-h", "--help") for arg in argv):
        print(USAGE)
        return 0
    parsed, complaint = parse_arguments(argv)
    if complaint:
        print(f"serve-web: {complaint}", file=sys.stderr)
        return 2
    folder, options = parsed
    if not os.path.isfile(os.path.join(folder, "index.html")):
        print(f"serve-web: no index.html in {folder}: run 'make web' first", file=sys.stderr)
        return 2
    from .server import serve   # h11 is needed from here on
    try:
        return asyncio.run(serve(os.path.abspath(folder), options))
    except KeyboardInterrupt:
        return 0
