"""One client: its requests read through h11 within the head deadline, each
answered from the files' bodies a piece at a time within the answer
deadline. Its memory is bounded whatever it sends: it reads a piece at a
time, only while it needs a head, and a head is refused past its limits."""
import asyncio
import socket

import h11

from .head_limits import MAX_HEAD, Refused, check_head

RECV_SIZE = 16 * 1024        # read at a time
WRITE_CHUNK = 64 * 1024      # an answer goes out in pieces this big
# After an error answer, or one that closes the connection, the rest of what
# the client sends is read and thrown away for a moment, so closing does not
# reset the connection before the client has read the answer.
LINGER_SECONDS = 2.0

REASONS = {
    200: "OK", 304: "Not Modified", 400: "Bad Request", 404: "Not Found",
    405: "Method Not Allowed", 414: "URI Too Long",
    431: "Request Header Fields Too Large", 501: "Not Implemented",
    505: "HTTP Version Not Supported",
}


class ClientGone(Exception):
    """The client closed or reset the connection."""


class TimedOut(Exception):
    """The client did not send its request, or read its answer, in time."""

    def __init__(self, why):
        super().__init__(why)
        self.why = why   # empty when nothing of a request had come


class Connection:
    def __init__(self, server, sock, peer):
        self.server = server
        self.sock = sock
        self.peer = peer
        self.loop = asyncio.get_running_loop()
        # The head limits are checked before h11 sees the bytes; its own
        # bound is a backstop.
        self.http = h11.Connection(h11.SERVER, max_incomplete_event_size=MAX_HEAD + RECV_SIZE)
        self.made_room = False   # closed to make room for another connection

    def has_unread(self):
        """True when the client has sent bytes this connection has not read yet."""
        try:
            return bool(self.sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT))
        except OSError:   # nothing there (EAGAIN), or the socket is gone
            return False

    def hang_up(self, made_room=False):
        # The pending read sees the end of the stream and the connection closes.
        self.made_room = made_room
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
            if self.made_room and self.http.trailing_data[0]:
                server.log(f"{self.peer} dropped: its request unfinished when another connection needed the room")
        except TimedOut as timed_out:
            # A connection that sent nothing (a browser's spare, or one idle
            # after its answers) goes without a line.
            if timed_out.why:
                server.log(f"{self.peer} dropped: {timed_out.why}")
        except Refused as refused:
            server.log(f"{self.peer} {refused.status}: {refused}")
            linger = await self.refuse(refused.status)
        except asyncio.CancelledError:
            self.sock.close()
            server.connection_ending(self)
            raise
        except Exception as error:   # a fault of ours: one line, not a traceback
            server.log(f"{self.peer} internal error: {type(error).__name__}: {error}")
        try:
            if linger:
                # Still in the room, as one that may be closed to make room.
                server.room_waiting(self)
                await self.linger()
        finally:
            self.sock.close()
            server.connection_ending(self)

    async def serve_requests(self):
        """Answers requests until one closes the connection; True when the
        client may still be sending (the connection ends by lingering)."""
        server = self.server
        while True:
            request = await self.read_request()
            if request is None:
                return False     # closed between requests
            server.room_busy(self)
            method = request.method.decode("ascii")
            target = request.target.decode("latin-1")
            version = "HTTP/" + request.http_version.decode("ascii")
            if version not in ("HTTP/1.0", "HTTP/1.1"):
                raise Refused(505, f"version {version}")
            headers = {}
            for name, value in request.headers:
                name = name.decode("ascii")
                value = value.decode("latin-1")
                headers[name] = f"{headers[name]}, {value}" if name in headers else value
            # A request body is not read: the connection ends after the answer.
            has_body = headers.get("content-length", "0").strip() != "0" or "transfer-encoding" in headers
            status, fields, body, coding = server.answer(method, target, headers)
            if has_body:
                fields["Connection"] = "close"
            else:
                self.http.next_event()   # its EndOfMessage, already here
            line = f'{self.peer} "{method} {target} {version}" {status} {coding} {len(body)}'
            try:
                await self.send(self.http.send(self.response(status, fields)), body)
            except TimedOut:
                server.log(f"{line}, dropped: its answer not read for {server.timeout:g} s")
                raise TimedOut("") from None
            except ClientGone:
                server.log(f"{line}, hung up during its answer")
                raise
            server.log(line)
            if self.http.our_state is not h11.DONE or self.http.their_state is not h11.DONE:
                return True
            self.http.start_next_cycle()

    def response(self, status, fields):
        headers = [("Date", self.server.date())] + list(fields.items())
        if "Cache-Control" not in fields:
            headers.append(("Cache-Control", "no-store"))
        headers += self.server.extra_headers
        return h11.Response(status_code=status, headers=headers, reason=REASONS.get(status, ""))

    async def read_request(self):
        """The next request's head as h11 reads it, within the timeout of the
        connection or of the last answer; None when the client closes before
        sending anything of one."""
        deadline = self.loop.time() + self.server.timeout
        waiting = False
        while True:
            pending = self.http.trailing_data[0]
            check_head(pending)
            try:
                event = self.http.next_event()
            except h11.RemoteProtocolError as error:
                raise Refused(error.error_status_hint, "a malformed request head") from None
            if isinstance(event, h11.Request):
                return event
            if isinstance(event, h11.ConnectionClosed):
                return None
            if not waiting:
                # Waiting on the client now (a pipelined request already
                # here is not a wait): it may be closed to make room.
                self.server.room_waiting(self)
                waiting = True
            why = f"no whole request within {self.server.timeout:g} s" if pending else ""
            data = await self.receive(deadline, why)
            if not data:
                if pending:
                    raise ClientGone()
                return None
            self.server.room_heard(self)
            self.http.receive_data(data)

    async def refuse(self, status):
        """Answers a refused request and closes; True when it should linger."""
        try:
            head = self.http.send(self.response(status, {"Content-Length": "0", "Connection": "close"}))
        except h11.LocalProtocolError:
            return False     # an answer had begun: nothing more can be said
        try:
            await self.send(head)
            return True
        except (ClientGone, TimedOut):
            return False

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

    async def send(self, head, body=b""):
        """The head, then the body a piece at a time, each piece handed to the
        system within the timeout (a small body goes with the head)."""
        body = memoryview(body)
        first = max(WRITE_CHUNK - len(head), 0)
        pieces = [head + self.http.send(h11.Data(data=body[:first]))] if body else [head]
        offset = min(first, len(body))
        try:
            for piece in pieces:
                await asyncio.wait_for(self.loop.sock_sendall(self.sock, piece), self.server.timeout)
            while offset < len(body):
                piece = self.http.send(h11.Data(data=body[offset:offset + WRITE_CHUNK]))
                await asyncio.wait_for(self.loop.sock_sendall(self.sock, piece), self.server.timeout)
                offset += WRITE_CHUNK
        except asyncio.TimeoutError:
            raise TimedOut("") from None
        except OSError:
            raise ClientGone() from None
        if self.http.our_state is h11.SEND_BODY:
            self.http.send(h11.EndOfMessage())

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
