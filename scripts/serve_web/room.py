"""Who holds the server's connection slots, and who gives one up when a
newcomer finds them all taken.

A connection is either waiting for a request (from its start, or since its
last answer) or busy with one. At the cap, the waiting connection that has
been quiet longest (heard nothing from for the longest time) is closed to
make room: a connection idle between requests, a client that trickles its
head, a browser's spare that never sent anything. A connection that has
sent nothing yet keeps its slot for FRESH_SECONDS, the time its request
takes to come (a burst of clients opening the page at once is served in
turn, not closed). A client that sends its request at once is answered
however many slow connections another client holds; busy connections are
never closed for room, and when every slot is busy a newcomer waits."""

# A local client's request follows its connection within milliseconds.
FRESH_SECONDS = 0.5


class Room:
    def __init__(self, capacity):
        self.capacity = capacity
        self.holders = set()
        self.quiet_since = {}    # waiting holder -> when it last sent anything
        self.fresh = {}          # holder that has sent nothing yet -> when it came

    def full(self):
        return len(self.holders) >= self.capacity

    def enterable(self):
        """True when a newcomer can have a slot now or soon, by closing another
        if need be."""
        return not self.full() or bool(self.quiet_since)

    def enter(self, connection, now):
        self.holders.add(connection)
        self.quiet_since[connection] = now
        self.fresh[connection] = now

    def leave(self, connection):
        self.holders.discard(connection)
        self.quiet_since.pop(connection, None)
        self.fresh.pop(connection, None)

    def heard(self, connection, now):
        self.fresh.pop(connection, None)
        if connection in self.quiet_since:
            self.quiet_since[connection] = now

    def busy(self, connection):
        self.quiet_since.pop(connection, None)
        self.fresh.pop(connection, None)

    def waiting(self, connection, now):
        if connection in self.holders:
            self.quiet_since[connection] = now

    def make_room(self, now, has_unread=lambda connection: False):
        """At the cap: takes the quietest waiting holder out of the room and
        returns it (its caller closes it); None when there is room, or when
        every holder is busy or fresh. One with bytes not read yet
        (`has_unread`) has spoken, though it has not been heard: it counts as
        heard `now`."""
        if not self.full():
            return None
        candidates = [c for c in self.quiet_since if now - self.fresh.get(c, now - FRESH_SECONDS) >= FRESH_SECONDS]
        for quietest in sorted(candidates, key=self.quiet_since.get):
            if not has_unread(quietest):
                self.leave(quietest)
                return quietest
            self.heard(quietest, now)
        return None

    def seconds_until_one_is_stale(self, now):
        """When make_room found nobody: how long until a fresh holder may make
        room (None when none is fresh)."""
        if not self.fresh:
            return None
        return max(0.0, min(self.fresh.values()) + FRESH_SECONDS - now)
