"""Who holds the server's connection slots, and who gives one up when a
newcomer finds them all taken.

A connection is either waiting for a request (from its start, or since its
last answer) or busy with one. At the cap, the waiting connection that has
been quiet longest (heard nothing from for the longest time) is closed to
make room: a connection idle between requests, a browser's spare that never
sent anything, a client that trickles its head. A client that sends its
request at once is answered however many such connections another client
holds; busy connections are never closed for room, and when every slot is
busy a newcomer waits."""


class Room:
    def __init__(self, capacity):
        self.capacity = capacity
        self.holders = set()
        self.quiet_since = {}    # waiting holder -> when it last sent anything

    def full(self):
        return len(self.holders) >= self.capacity

    def enterable(self):
        """True when a newcomer can have a slot now, by closing another if need be."""
        return not self.full() or bool(self.quiet_since)

    def enter(self, connection, now):
        self.holders.add(connection)
        self.quiet_since[connection] = now

    def leave(self, connection):
        self.holders.discard(connection)
        self.quiet_since.pop(connection, None)

    def heard(self, connection, now):
        if connection in self.quiet_since:
            self.quiet_since[connection] = now

    def busy(self, connection):
        self.quiet_since.pop(connection, None)

    def waiting(self, connection, now):
        if connection in self.holders:
            self.quiet_since[connection] = now

    def make_room(self, now, has_unread=lambda connection: False):
        """At the cap: takes the quietest waiting holder out of the room and
        returns it (its caller closes it); None when there is room, or when
        every holder is busy. One with bytes not read yet (`has_unread`) has
        spoken, though it has not been heard: it counts as heard `now`."""
        if not self.full():
            return None
        for _ in range(len(self.quiet_since)):
            quietest = min(self.quiet_since, key=self.quiet_since.get)
            if not has_unread(quietest):
                self.leave(quietest)
                return quietest
            self.quiet_since[quietest] = now
        return None
