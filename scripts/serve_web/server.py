"""The listening server: what its connections share (the files, the
options, the slots, the log) and the loop that accepts them."""
import asyncio
import email.utils
import socket
import sys

from .answers import answer
from .connection import Connection
from .files import Files
from .room import Room

ISOLATION_HEADERS = [
    ("Cross-Origin-Opener-Policy", "same-origin"),
    ("Cross-Origin-Embedder-Policy", "require-corp"),
]

# A room opening the page at once: 500 connections in a burst are 256 served
# and the rest waiting here; a backlog of 128 drops the SYNs beyond it and
# those clients retry a second later.
LISTEN_BACKLOG = 1024


class Server:
    def __init__(self, folder, isolated, quiet, timeout, max_connections):
        self.files = Files(folder)
        self.extra_headers = ISOLATION_HEADERS if isolated else []
        self.quiet = quiet
        self.timeout = timeout
        self.room = Room(max_connections)
        self.room_changed = asyncio.Event()
        self.loop = asyncio.get_running_loop()

    def log(self, line):
        if self.quiet:
            return
        try:
            print(line, file=sys.stderr, flush=True)
        except (OSError, ValueError):
            self.quiet = True    # nobody reads the log any more

    @staticmethod
    def date():
        return email.utils.formatdate(usegmt=True)

    def answer(self, method, target, headers):
        return answer(self.files, method, target, headers)

    # What the connections tell the room.
    def room_heard(self, connection):
        self.room.heard(connection, self.loop.time())
        # A newcomer waiting on connections whose bytes were not read yet
        # looks again now that these are.
        self.room_changed.set()

    def room_busy(self, connection):
        self.room.busy(connection)

    def room_waiting(self, connection):
        self.room.waiting(connection, self.loop.time())
        self.room_changed.set()

    def connection_ending(self, connection):
        self.room.leave(connection)
        self.room_changed.set()

    async def accept_loop(self, listener):
        while True:
            # With every slot busy, newcomers wait in the listen backlog.
            while not self.room.enterable():
                self.room_changed.clear()
                await self.room_changed.wait()
            try:
                sock, address = await self.loop.sock_accept(listener)
            except OSError as error:
                # Out of descriptors, or a connection reset in the backlog.
                self.log(f"serve-web: accept failed: {error.strerror or error}")
                await asyncio.sleep(0.1)
                continue
            # Everyone may have got busy while this one was accepted: then it
            # waits, accepted, for a slot.
            while self.room.full():
                quietest = self.room.make_room(self.loop.time(), Connection.has_unread)
                if quietest is not None:
                    quietest.hang_up(made_room=True)
                    break
                self.room_changed.clear()
                try:
                    await asyncio.wait_for(self.room_changed.wait(),
                                           self.room.seconds_until_one_is_stale(self.loop.time()))
                except asyncio.TimeoutError:
                    pass
            connection = Connection(self, sock, f"{address[0]}:{address[1]}")
            self.room.enter(connection, self.loop.time())
            asyncio.create_task(connection.run())


async def serve(folder, options):
    """Listens on a free port of 127.0.0.1, prints the address and serves
    until stopped; 1 when it cannot listen."""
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
