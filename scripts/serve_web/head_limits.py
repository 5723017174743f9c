"""The limits on one request head, checked on the bytes as they arrive, so
an over-long or endless head is refused before it is all read (and before
the HTTP library buffers it)."""

MAX_LINE = 8 * 1024      # the request line, and each header line
MAX_HEAD = 32 * 1024     # request line and every header line together
MAX_FIELDS = 64


class Refused(Exception):
    """A request answered with an error status, after which the connection closes."""

    def __init__(self, status, why):
        super().__init__(why)
        self.status = status


def check_head(pending):
    """Raises Refused when the head at the start of `pending` (bytes received
    and not yet taken by the HTTP library) is already past a limit: a request
    line over MAX_LINE is 414, a header line over it, a head over MAX_HEAD or
    more than MAX_FIELDS fields 431, a folded (obsolete) header line 400.
    What follows the head's empty line is the next request's, not looked at."""
    start = 0
    fields = 0
    while True:
        end = pending.find(b"\n", start)
        line_end = len(pending) if end < 0 else end
        first = start == 0
        if line_end - start > MAX_LINE:
            raise Refused(414 if first else 431, f"a line over {MAX_LINE} bytes")
        if line_end > MAX_HEAD:
            raise Refused(431, f"a head over {MAX_HEAD} bytes")
        if end < 0:
            return
        line = pending[start:end]
        if line in (b"", b"\r") and not first:
            return   # the end of the head
        if not first:
            if line[:1] in (b" ", b"\t"):
                raise Refused(400, "a folded header line")
            fields += 1
            if fields > MAX_FIELDS:
                raise Refused(431, f"more than {MAX_FIELDS} header fields")
        start = end + 1
