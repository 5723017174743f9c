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
RECV_SIZE = 16 * 1024        # read at a time
WRITE_CHUNK = 64 * 1024      # an answer goes out in pieces this big
# After an error answer, or one that closes the connection, the rest of what
# the client sends is read and thrown away for a moment, so closing does not
# reset the connection before the client has read the answer.
LINGER_SECONDS = 2.0

TOKEN = re.compile(r"[!#$%&'*+.^_`|~0-9A-Za-z-]+")
REASONS = {
    200: "OK", 304: "Not Modified", 400: "Bad Request", 404: "Not Found",
    405: "Method Not Allowed", 414: "URI Too Long",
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
    """What the connections share: the files, the options, the log and the cap."""

    def __init__(self, folder, isolated, quiet, timeout, max_connections):
        self.files = Files(folder)
        self.isolated = isolated
        self.quiet = quiet
        self.timeout = timeout
        self.max_connections = max_connections
        self.slots = asyncio.Semaphore(max_connections)
        self.active = 0          # connections accepted and not yet closed
        self.idle = set()        # connections waiting for their next request

    def log(self, line):
        if self.quiet:
            return
        try:
            print(line, file=sys.stderr, flush=True)
        except (OSError, ValueError):
            self.quiet = True    # nobody reads the log any more

    def full(self):
        return self.active >= self.max_connections

    async def accept_loop(self, listener):
        loop = asyncio.get_running_loop()
        while True:
            # Beyond the cap, connections wait in the listen backlog.
            await self.slots.acquire()
            try:
                sock, address = await loop.sock_accept(listener)
            except OSError as error:
                # Out of descriptors, or a connection reset in the backlog.
                self.slots.release()
                self.log(f"serve-web: accept failed: {error.strerror or error}")
                await asyncio.sleep(0.1)
                continue
            self.active += 1
            connection = Connection(self, sock, f"{address[0]}:{address[1]}")
            asyncio.create_task(connection.run()).add_done_callback(self.connection_done)
            if self.full():
                # Idle keep-alive connections make room; a browser opens
                # another for its next request.
                for other in list(self.idle):
                    other.hang_up()

    def connection_done(self, _):
        self.active -= 1
        self.slots.release()

    def answer(self, method, target, version, headers):
        """(status, header fields, body, coding) for one request."""
        fields = {}
        if method not in ("GET", "HEAD"):
            return 405, {"Allow": "GET, HEAD", "Content-Length": "0"}, b"", "-"
        # The path is looked up as it came, not decoded: the four names are
        # plain, so any escape, dot segment or other name is not one.
        entry = PAGE_FILES.get(target.split("?", 1)[0])
        file = self.files.get(entry[0]) if entry is not None else None
        if file is None:
            return 404, {"Content-Length": "0"}, b"", "-"
        gzipped = file.gzip is not None and wants_gzip(headers.get("accept-encoding"))
        chosen = file.gzip if gzipped else file.identity
        fields["Content-Type"] = entry[1]
        fields["Cache-Control"] = "no-cache"
        fields["Vary"] = "Accept-Encoding"
        fields["ETag"] = chosen.etag
        fields["Last-Modified"] = file.last_modified
        if not_modified(headers, file, chosen):
            return 304, fields, b"", "-"
        if gzipped:
            fields["Content-Encoding"] = "gzip"
        fields["Content-Length"] = str(len(chosen.body))
        return 200, fields, chosen.body if method == "GET" else b"", "gzip" if gzipped else "-"

    def head(self, status, fields, keep_alive, version):
        lines = [f"HTTP/1.1 {status} {REASONS[status]}",
                 f"Date: {email.utils.formatdate(usegmt=True)}"]
        lines += [f"{name}: {value}" for name, value in fields.items()]
        if "Cache-Control" not in fields:
            lines.append("Cache-Control: no-store")
        if self.isolated:
            lines += [f"{name}: {value}" for name, value in ISOLATION_HEADERS.items()]
        if not keep_alive:
            lines.append("Connection: close")
        elif version == "HTTP/1.0":
            lines.append("Connection: keep-alive")
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


class Connection:
    """One client, read into a buffer of at most a line and a piece, answered
    straight from the files' bodies: its memory is bounded whatever it sends."""

    def __init__(self, server, sock, peer):
        self.server = server
        self.sock = sock
        self.peer = peer
        self.loop = asyncio.get_running_loop()
        self.buffer = bytearray()

    def hang_up(self):
        # The pending read sees the end of the stream and the connection closes.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    async def run(self):
        server = self.server
        linger = False
        try:
            linger = await self.serve_requests()
        except ClientGone:
            pass
        except TimedOut as timed_out:
            # A connection that sent nothing (a browser's spare, or one idle
            # after its answers) goes without a line.
            if timed_out.why:
                server.log(f"{self.peer} dropped: {timed_out.why}")
        except Refused as refused:
            server.log(f"{self.peer} {refused.status}: {refused}")
            try:
                await self.send(server.head(refused.status, {"Content-Length": "0"}, False, "HTTP/1.1"))
                linger = True
            except (ClientGone, TimedOut):
                pass
        except asyncio.CancelledError:
            self.sock.close()
            raise
        except Exception as error:   # a fault of ours: one line, not a traceback
            server.log(f"{self.peer} internal error: {type(error).__name__}: {error}")
        finally:
            server.idle.discard(self)
        if linger:
            await self.linger()
        self.sock.close()

    async def serve_requests(self):
        """Answers requests until one closes the connection; True when the
        client may still be sending (the connection ends by lingering)."""
        server = self.server
        served = 0
        while True:
            if served:
                # Between requests: make room at once when the server is full.
                if server.full():
                    return False
                server.idle.add(self)
            try:
                request = await self.read_head(served)
            finally:
                server.idle.discard(self)
            if request is None:
                return False     # closed between requests
            method, target, version, headers = request
            connection = {token.strip().lower() for token in headers.get("connection", "").split(",")}
            if version == "HTTP/1.1":
                keep_alive = "close" not in connection
            else:
                keep_alive = "keep-alive" in connection
            # A request body is not read: the connection ends after the answer.
            has_body = headers.get("content-length", "0").strip() != "0" or "transfer-encoding" in headers
            keep_alive = keep_alive and not has_body
            status, fields, body, coding = server.answer(method, target, version, headers)
            line = f'{self.peer} "{method} {target} {version}" {status} {coding} {len(body)}'
            try:
                await self.send(server.head(status, fields, keep_alive, version), body)
            except TimedOut:
                server.log(f"{line}, dropped: its answer not read for {server.timeout:g} s")
                raise TimedOut("") from None
            except ClientGone:
                server.log(f"{line}, hung up during its answer")
                raise
            server.log(line)
            served += 1
            if not keep_alive:
                return True

    async def receive(self, deadline, why):
        remaining = deadline - self.loop.time()
        try:
            if remaining <= 0:
                raise asyncio.TimeoutError()
            return await asyncio.wait_for(self.loop.sock_recv(self.sock, RECV_SIZE), remaining)
        except asyncio.TimeoutError:
            raise TimedOut(why) from None
        except OSError:
            raise ClientGone() from None

    async def read_line(self, deadline, received):
        """One line without its end, b"" for an empty one, None at the end of
        the stream before anything of a request came."""
        while True:
            end = self.buffer.find(b"\n")
            if end > MAX_LINE or (end < 0 and len(self.buffer) > MAX_LINE):
                raise Refused(414 if received == 0 else 431, f"a line over {MAX_LINE} bytes")
            if end >= 0:
                line = bytes(self.buffer[:end + 1])
                del self.buffer[:end + 1]
                return line.rstrip(b"\r\n")
            partial = received or self.buffer
            data = await self.receive(deadline, f"no whole request within {self.server.timeout:g} s" if partial else "")
            if not data:
                if partial:
                    raise ClientGone()
                return None
            self.buffer += data

    async def read_head(self, served):
        deadline = self.loop.time() + self.server.timeout
        received = 0

        async def line():
            nonlocal received
            data = await self.read_line(deadline, received)
            if data is not None:
                received += len(data) + 2
                if received > MAX_HEAD:
                    raise Refused(431, f"a head over {MAX_HEAD} bytes")
            return data

        request_line = await line()
        # Empty lines before a request are allowed; a few of them.
        for _ in range(4):
            if request_line != b"":
                break
            request_line = await line()
        if request_line is None:
            return None
        parts = request_line.split(b" ")
        if len(parts) != 3 or not parts[1]:
            raise Refused(400, "a malformed request line")
        method, target, version = (part.decode("latin-1") for part in parts)
        if not TOKEN.fullmatch(method) or not re.fullmatch(r"HTTP/\d\.\d", version):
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
            if not colon or not TOKEN.fullmatch(name):
                raise Refused(400, "a malformed header field")
            name = name.lower()
            value = value.strip(" \t")
            headers[name] = f"{headers[name]}, {value}" if name in headers else value
        return method, target, version, headers

    async def send(self, head, body=b""):
        """The head, then the body a piece at a time, each piece handed to the
        system within the timeout (a small body goes with the head)."""
        body = memoryview(body)
        first = WRITE_CHUNK - len(head)
        pieces = [head + body[:first]] if len(body) <= first else [head]
        offset = len(body) if len(body) <= first else 0
        try:
            for piece in pieces:
                await asyncio.wait_for(self.loop.sock_sendall(self.sock, piece), self.server.timeout)
            while offset < len(body):
                await asyncio.wait_for(self.loop.sock_sendall(self.sock, body[offset:offset + WRITE_CHUNK]),
                                       self.server.timeout)
                offset += WRITE_CHUNK
        except asyncio.TimeoutError:
            raise TimedOut("") from None
        except OSError:
            raise ClientGone() from None

    async def linger(self):
        """Ends the sending side, then reads and drops what else comes for a
        moment: a close with unread data would reset the connection, and the
        client could lose the answer before reading it."""
        try:
            self.sock.shutdown(socket.SHUT_WR)
            deadline = self.loop.time() + min(self.server.timeout, LINGER_SECONDS)
            while await self.receive(deadline, ""):
                pass
        except (OSError, ClientGone, TimedOut):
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
