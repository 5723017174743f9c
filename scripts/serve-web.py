#!/usr/bin/env python3
"""Serves the browser build on 127.0.0.1 on a free port and prints its address.

    scripts/serve-web.py [--isolated] [--quiet] [--timeout SECONDS]
                         [--max-connections N] [DIR]     (`make serve` serves build-web/)

Only the page's own files are served: /, /index.html, /quorvalene.js and
/quorvalene.wasm from DIR; every other path is 404 (no listings, nothing else
of the build folder). Each file is answered gzip-compressed when the request's
Accept-Encoding allows it (and it is smaller), with an ETag and Last-Modified
so a reload gets 304 for what did not change; a rebuilt file is read and
compressed again at its next request.

  --isolated            add the cross-origin isolation headers (COOP/COEP),
                        which give the page a fine performance.now() clock
  --quiet               no log; without it, one line on stderr per request
                        (and per client dropped or refused)
  --timeout SECONDS     a request's head must arrive within this time (from
                        the connection or the end of the last answer), and an
                        answer must keep being read; default 10
  --max-connections N   at most N connections at once (default 256); more
                        wait in the listen backlog (1024), and connections idle
                        between requests are closed to make room

Limits on each request: a line of at most 8 KiB (414 if the request line is
longer, 431 if a header is), a head of at most 32 KiB and 64 header fields
(431); a malformed request is 400. Each of these answers closes the connection.

Exit status: 0 after Ctrl-C; 1 when it cannot listen; 2 for a bad argument
or when DIR holds no index.html.
"""
import asyncio
import email.utils
import gzip
import hashlib
import os
import re
import socket
import sys
import time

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

# A room opening the page at once: 500 connections in a burst are 256 served
# and the rest waiting here; a backlog of 128 drops the SYNs beyond it and
# those clients retry a second later.
LISTEN_BACKLOG = 1024
MAX_LINE = 8 * 1024          # the request line, and each header line
MAX_HEAD = 32 * 1024         # request line and every header together
MAX_FIELDS = 64
WRITE_CHUNK = 64 * 1024      # an answer goes out in pieces this big, at most
                             # one of them buffered per connection
# After an error answer the rest of what the client sends is read and thrown
# away for a moment, so closing does not reset the connection before the
# client has read the answer.
LINGER_SECONDS = 2.0

TOKEN = re.compile(r"^[!#$%&'*+.^_`|~0-9A-Za-z-]+$")
REASONS = {
    200: "OK", 304: "Not Modified", 400: "Bad Request", 404: "Not Found",
    405: "Method Not Allowed", 408: "Request Timeout", 414: "URI Too Long",
    431: "Request Header Fields Too Large", 505: "HTTP Version Not Supported",
}


class Refused(Exception):
    """A request answered with an error status, after which the connection closes."""

    def __init__(self, status, why):
        super().__init__(why)
        self.status = status


class ClientGone(Exception):
    """The client closed or reset the connection."""


class TimedOut(Exception):
    """The client did not send its request, or read its answer, in time."""

    def __init__(self, why):
        super().__init__(why)
        self.why = why   # empty when nothing of a request had come


# -- The files --------------------------------------------------------------

class Representation:
    def __init__(self, body, etag):
        self.body = body
        self.etag = etag


class PageFile:
    """One file as read: its identity and gzip bodies and their validators."""

    def __init__(self, key, data, mtime):
        self.key = key
        digest = hashlib.sha256(data).hexdigest()[:24]
        self.identity = Representation(data, f'"{digest}"')
        # mtime=0: the same bytes for the same file, so its ETag is strong.
        packed = gzip.compress(data, compresslevel=9, mtime=0)
        self.gzip = Representation(packed, f'"{digest}-gz"') if len(packed) < len(data) else None
        self.mtime = int(mtime)
        self.last_modified = email.utils.formatdate(min(self.mtime, time.time()), usegmt=True)


class Files:
    """The page's files, read and compressed again whenever one changes."""

    def __init__(self, folder):
        self.folder = folder
        self.cache = {}

    def get(self, name):
        path = os.path.join(self.folder, name)
        try:
            info = os.stat(path)
            key = (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns)
            entry = self.cache.get(name)
            if entry is not None and entry.key == key:
                return entry
            # The key is taken before the read: a file still being written
            # changes size or time again, so it is read anew next time.
            with open(path, "rb") as f:
                info = os.fstat(f.fileno())
                key = (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns)
                data = f.read()
        except OSError:
            self.cache.pop(name, None)
            return None
        entry = PageFile(key, data, info.st_mtime)
        self.cache[name] = entry
        return entry


# -- Negotiation and validators ---------------------------------------------

def accepted_codings(header):
    """Accept-Encoding as {coding: q}; None when the request has none."""
    if header is None:
        return None
    codings = {}
    for item in header.split(","):
        parts = [part.strip() for part in item.split(";")]
        coding = parts[0].lower()
        if not coding:
            continue
        q = 1.0
        for parameter in parts[1:]:
            name, _, value = parameter.partition("=")
            if name.strip().lower() == "q":
                try:
                    q = float(value.strip())
                except ValueError:
                    q = 0.0
        codings["gzip" if coding == "x-gzip" else coding] = q
    return codings


def wants_gzip(header):
    codings = accepted_codings(header)
    if not codings:
        return False
    star = codings.get("*", 0.0)
    gzip_q = codings.get("gzip", star)
    # Identity is acceptable anyway; it is chosen over gzip only when asked
    # for by a higher q.
    identity_q = codings.get("identity", star)
    return gzip_q > 0 and gzip_q >= identity_q


def etag_matches(header, etag):
    """If-None-Match's weak comparison: any listed tag, W/ or not, or *."""
    if header.strip() == "*":
        return True
    opaque = etag.removeprefix("W/")
    for tag in re.findall(r'(?:W/)?"[^"]*"', header):
        if tag.removeprefix("W/") == opaque:
            return True
    return False


def not_modified(headers, file, representation):
    if "if-none-match" in headers:
        # When both are sent If-Modified-Since is ignored.
        return etag_matches(headers["if-none-match"], representation.etag)
    since = headers.get("if-modified-since")
    if since is None:
        return False
    try:
        when = email.utils.parsedate_to_datetime(since)
    except (TypeError, ValueError, IndexError):
        return False
    if when.tzinfo is None:
        return False
    return file.mtime <= when.timestamp()


# -- The server ---------------------------------------------------------------

class Server:
    def __init__(self, folder, isolated, quiet, timeout, max_connections):
        self.files = Files(folder)
        self.isolated = isolated
        self.quiet = quiet
        self.timeout = timeout
        self.max_connections = max_connections
        self.slots = asyncio.Semaphore(max_connections)
        self.active = 0          # connections accepted and not yet closed
        self.idle = set()        # writers of connections waiting for their next request

    def log(self, line):
        if self.quiet:
            return
        try:
            print(line, file=sys.stderr, flush=True)
        except (OSError, ValueError):
            self.quiet = True    # nobody reads the log any more

    def full(self):
        return self.active >= self.max_connections

    def shed_idle(self):
        """At the cap: idle keep-alive connections make room (browsers open
        another for their next request)."""
        for writer in list(self.idle):
            writer.transport.abort()

    async def accept_loop(self, listener):
        loop = asyncio.get_running_loop()
        while True:
            # Beyond the cap, connections wait in the listen backlog.
            await self.slots.acquire()
            try:
                connection, address = await loop.sock_accept(listener)
            except OSError as error:
                # Out of descriptors, or a connection reset in the backlog.
                self.slots.release()
                self.log(f"serve-web: accept failed: {error.strerror or error}")
                await asyncio.sleep(0.1)
                continue
            self.active += 1
            task = asyncio.create_task(self.connection(connection, address))
            task.add_done_callback(self.connection_done)
            if self.full():
                self.shed_idle()

    def connection_done(self, _):
        self.active -= 1
        self.slots.release()

    async def connection(self, sock, address):
        peer = f"{address[0]}:{address[1]}"
        try:
            reader, writer = await asyncio.open_connection(sock=sock, limit=MAX_LINE)
        except OSError:
            sock.close()
            return
        writer.transport.set_write_buffer_limits(high=WRITE_CHUNK)
        graceful = False
        try:
            await self.serve_requests(peer, reader, writer)
            graceful = True
        except ClientGone:
            pass
        except TimedOut as timed_out:
            # A connection that sent nothing (a browser's spare, or one idle
            # after its answers) goes without a line.
            if timed_out.why:
                self.log(f"{peer} dropped: {timed_out.why}")
        except Refused as refused:
            self.log(f"{peer} {refused.status}: {refused}")
            await self.refuse(reader, writer, refused.status)
            graceful = True
        except asyncio.CancelledError:
            writer.transport.abort()
            raise
        except Exception as error:   # a fault of ours: one line, not a traceback
            self.log(f"{peer} internal error: {type(error).__name__}: {error}")
        finally:
            self.idle.discard(writer)
        if graceful:
            # What is still buffered goes out first, within the timeout.
            writer.close()
            try:
                await asyncio.wait_for(writer.wait_closed(), self.timeout)
            except (asyncio.TimeoutError, OSError):
                pass
        writer.transport.abort()

    async def serve_requests(self, peer, reader, writer):
        served = 0
        while True:
            if served:
                # Between requests: make room at once when the server is full.
                if self.full():
                    return
                self.idle.add(writer)
            try:
                method, target, version, headers = await self.read_head(reader)
            finally:
                self.idle.discard(writer)
            if method is None:
                return     # closed between requests
            keep_alive, body, line = self.answer(peer, writer, method, target, version, headers)
            await self.send(writer, body, line)
            served += 1
            if not keep_alive:
                return

    async def read_head(self, reader):
        deadline = asyncio.get_running_loop().time() + self.timeout
        received = 0

        async def line():
            nonlocal received
            remaining = deadline - asyncio.get_running_loop().time()
            try:
                data = await asyncio.wait_for(reader.readuntil(b"\n"), max(remaining, 0))
            except asyncio.TimeoutError:
                raise TimedOut(f"no whole request within {self.timeout:g} s" if received else "") from None
            except asyncio.IncompleteReadError as error:
                if received == 0 and not error.partial:
                    return None
                raise ClientGone() from None
            except asyncio.LimitOverrunError:
                raise Refused(414 if received == 0 else 431,
                              f"a line over {MAX_LINE} bytes") from None
            except OSError:
                raise ClientGone() from None
            received += len(data)
            if received > MAX_HEAD:
                raise Refused(431, f"a head over {MAX_HEAD} bytes")
            return data.rstrip(b"\r\n")

        request_line = await line()
        # Empty lines before a request are allowed; a few of them.
        for _ in range(4):
            if request_line != b"":
                break
            request_line = await line()
        if request_line is None:
            return None, None, None, None
        parts = request_line.split(b" ")
        if len(parts) != 3 or not parts[1]:
            raise Refused(400, "a malformed request line")
        method, target, version = (part.decode("latin-1") for part in parts)
        if not TOKEN.match(method) or not re.fullmatch(r"HTTP/\d\.\d", version):
            raise Refused(400, "a malformed request line")
        if version not in ("HTTP/1.0", "HTTP/1.1"):
            raise Refused(505, f"version {version}")

        headers = {}
        fields = 0
        while True:
            field = await line()
            if field is None:
                raise ClientGone()
            if field == b"":
                break
            fields += 1
            if fields > MAX_FIELDS:
                raise Refused(431, f"more than {MAX_FIELDS} header fields")
            name, colon, value = field.decode("latin-1").partition(":")
            if not colon or not TOKEN.match(name):
                raise Refused(400, "a malformed header field")
            name = name.lower()
            value = value.strip(" \t")
            headers[name] = f"{headers[name]}, {value}" if name in headers else value
        return method, target, version, headers

    def answer(self, peer, writer, method, target, version, headers):
        """Writes the answer to one request; True when the connection stays open."""
        connection = {token.strip().lower() for token in headers.get("connection", "").split(",")}
        if version == "HTTP/1.1":
            keep_alive = "close" not in connection
        else:
            keep_alive = "keep-alive" in connection
        # A request body is not read: the connection ends after the answer.
        if headers.get("content-length", "0").strip() != "0" or "transfer-encoding" in headers:
            keep_alive = False

        fields = {}
        body = b""
        coding = "-"
        if method not in ("GET", "HEAD"):
            status = 405
            fields["Allow"] = "GET, HEAD"
            fields["Content-Length"] = "0"
        else:
            # The path is looked up as it came, not decoded: the four names
            # are plain, so any escape, dot segment or other name is not one.
            entry = PAGE_FILES.get(target.split("?", 1)[0])
            file = self.files.get(entry[0]) if entry is not None else None
            if file is None:
                status = 404
                fields["Content-Length"] = "0"
            else:
                gzipped = file.gzip is not None and wants_gzip(headers.get("accept-encoding"))
                chosen = file.gzip if gzipped else file.identity
                fields["Content-Type"] = entry[1]
                fields["Cache-Control"] = "no-cache"
                fields["Vary"] = "Accept-Encoding"
                fields["ETag"] = chosen.etag
                fields["Last-Modified"] = file.last_modified
                if not_modified(headers, file, chosen):
                    status = 304
                else:
                    status = 200
                    if gzipped:
                        fields["Content-Encoding"] = "gzip"
                        coding = "gzip"
                    fields["Content-Length"] = str(len(chosen.body))
                    if method == "GET":
                        body = chosen.body
        self.write_head(writer, status, fields, keep_alive, version)
        return keep_alive, memoryview(body), f'{peer} "{method} {target} {version}" {status} {coding} {len(body)}'

    def write_head(self, writer, status, fields, keep_alive, version):
        lines = [f"HTTP/1.1 {status} {REASONS[status]}",
                 f"Date: {email.utils.formatdate(usegmt=True)}"]
        if "Cache-Control" not in fields:
            fields["Cache-Control"] = "no-store"
        if self.isolated:
            fields.update(ISOLATION_HEADERS)
        if not keep_alive:
            fields["Connection"] = "close"
        elif version == "HTTP/1.0":
            fields["Connection"] = "keep-alive"
        lines += [f"{name}: {value}" for name, value in fields.items()]
        writer.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    async def send(self, writer, body, line):
        """Sends the answer's body a piece at a time, each within the timeout,
        then logs the request's line, with how it ended if it did not."""
        offset = 0
        while True:
            if offset < len(body):
                writer.write(body[offset:offset + WRITE_CHUNK])
                offset += WRITE_CHUNK
            try:
                await asyncio.wait_for(writer.drain(), self.timeout)
            except asyncio.TimeoutError:
                self.log(f"{line}, dropped: its answer not read for {self.timeout:g} s")
                raise TimedOut("") from None
            except OSError:
                self.log(f"{line}, hung up during its answer")
                raise ClientGone() from None
            if offset >= len(body):
                self.log(line)
                return

    async def refuse(self, reader, writer, status):
        """Answers an error, then reads and drops what else comes for a moment."""
        try:
            self.write_head(writer, status, {"Content-Length": "0"}, False, "HTTP/1.1")
            await asyncio.wait_for(writer.drain(), min(self.timeout, LINGER_SECONDS))
            if writer.can_write_eof():
                writer.write_eof()
            deadline = asyncio.get_running_loop().time() + LINGER_SECONDS
            while True:
                remaining = deadline - asyncio.get_running_loop().time()
                if not await asyncio.wait_for(reader.read(WRITE_CHUNK), max(remaining, 0)):
                    break
        except (asyncio.TimeoutError, OSError):
            pass


async def serve(folder, options):
    server = Server(folder, **options)
    loop = asyncio.get_running_loop()
    # Whatever asyncio itself reports goes out as one line too.
    loop.set_exception_handler(lambda _, context: server.log(
        f"serve-web: {context.get('message')}: {context.get('exception', '')}"))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        listener.bind(("127.0.0.1", 0))
        listener.listen(LISTEN_BACKLOG)
    except OSError as error:
        print(f"serve-web: cannot listen on 127.0.0.1: {error.strerror or error}", file=sys.stderr)
        return 1
    listener.setblocking(False)
    host, port = listener.getsockname()[:2]
    print(f"Quorvalene: http://{host}:{port}/  (Ctrl-C stops)", flush=True)
    with listener:
        await server.accept_loop(listener)
    return 0


def parse_arguments(argv):
    """(folder, options) or a one-line complaint."""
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


def main():
    if any(arg in ("-h", "--help") for arg in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    parsed, complaint = parse_arguments(sys.argv[1:])
    if complaint:
        print(f"serve-web: {complaint}", file=sys.stderr)
        return 2
    folder, options = parsed
    if not os.path.isfile(os.path.join(folder, "index.html")):
        print(f"serve-web: no index.html in {folder}: run 'make web' first", file=sys.stderr)
        return 2
    try:
        return asyncio.run(serve(os.path.abspath(folder), options))
    except KeyboardInterrupt:
        return 0


if __name__ == "__main__":
    sys.exit(main())
