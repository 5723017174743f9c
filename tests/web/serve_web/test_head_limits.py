"""The limits on a request head, on bytes as they arrive."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from serve_web.head_limits import MAX_FIELDS, MAX_HEAD, MAX_LINE, Refused, check_head  # noqa: E402

REQUEST_LINE = b"GET / HTTP/1.1\r\n"


def fields(count, value=b"1"):
    return b"".join(b"X-%d: %s\r\n" % (i, value) for i in range(count))


# (what, bytes received so far, status refused with or None)
CASES = [
    ("nothing yet", b"", None),
    ("a whole small head", REQUEST_LINE + b"Host: a\r\n\r\n", None),
    ("half a request line", b"GET /quorv", None),
    ("a request line of MAX_LINE bytes", b"G" * (MAX_LINE - 1) + b"\r\n", None),
    ("a request line one over, ended", b"G" * (MAX_LINE + 1) + b"\n", 414),
    ("a request line one over, still coming", b"G" * (MAX_LINE + 1), 414),
    ("a header line of MAX_LINE bytes", REQUEST_LINE + b"X: " + b"a" * (MAX_LINE - 4) + b"\r\n", None),
    ("a header line one over, ended", REQUEST_LINE + b"X: " + b"a" * (MAX_LINE - 3) + b"\r\n", 431),
    ("a header line one over, still coming", REQUEST_LINE + b"X: " + b"a" * (MAX_LINE - 2), 431),
    ("a head over MAX_HEAD in short lines", REQUEST_LINE + fields(9, b"a" * 4000), 431),
    ("MAX_FIELDS fields", REQUEST_LINE + fields(MAX_FIELDS) + b"\r\n", None),
    ("one field more", REQUEST_LINE + fields(MAX_FIELDS + 1) + b"\r\n", 431),
    ("one field more, the head still coming", REQUEST_LINE + fields(MAX_FIELDS + 1), 431),
    ("a folded line", REQUEST_LINE + b"X-A: 1\r\n  more\r\n\r\n", 400),
    ("a folded line with a tab", REQUEST_LINE + b"X-A: 1\r\n\tmore\r\n", 400),
    ("bare line feeds", b"GET / HTTP/1.1\nHost: a\n\n", None),
    ("the next request is not this head's",
     REQUEST_LINE + b"\r\n" + b"GET /" + b"a" * (2 * MAX_LINE) + b" HTTP/1.1\r\n", None),
    ("fields after the head are the next request's", REQUEST_LINE + b"\r\n" + fields(MAX_FIELDS + 10), None),
]


class CheckHead(unittest.TestCase):
    def test_cases(self):
        for what, pending, status in CASES:
            with self.subTest(what):
                if status is None:
                    check_head(pending)
                else:
                    with self.assertRaises(Refused) as refused:
                        check_head(pending)
                    self.assertEqual(refused.exception.status, status)

    def test_a_head_over_the_limit_is_refused_before_it_ends(self):
        # 6.4 MB of header lines need not arrive: the first 32 KiB tell.
        head = REQUEST_LINE + fields(100, b"a" * 6000)
        self.assertGreater(len(head), MAX_HEAD)
        cut = MAX_HEAD + 100
        with self.assertRaises(Refused) as refused:
            check_head(head[:cut])
        self.assertEqual(refused.exception.status, 431)


if __name__ == "__main__":
    unittest.main()
