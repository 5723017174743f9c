"""HTTP dates, ETag comparison and when an answer is a 304."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from serve_web.validators import etag_matches, http_date, not_modified  # noqa: E402

NOV_6_1994 = 784111777   # Sun, 06 Nov 1994 08:49:37 GMT


class HttpDate(unittest.TestCase):
    def test_dates(self):
        cases = [
            ("IMF-fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", NOV_6_1994),
            ("a numeric zone", "Sun, 06 Nov 1994 09:49:37 +0100", NOV_6_1994),
            ("RFC 850", "Sunday, 06-Nov-94 08:49:37 GMT", NOV_6_1994),
            ("asctime, in UTC", "Sun Nov  6 08:49:37 1994", NOV_6_1994),
            ("not a date", "yesterday", None),
            ("empty", "", None),
            ("a year of 99999999999", "Sat, 02 Jan 99999999999 00:00:00 GMT", None),
            ("an hour of 999999999999", "Sat, 02 Jan 2027 999999999999:00:00 GMT", None),
            ("a zone of +99999999999999", "Sat, 02 Jan 2027 00:00:00 +99999999999999", None),
            ("a day of 99", "Sat, 99 Jan 2027 00:00:00 GMT", None),
            ("a month that is not one", "Sat, 02 Foo 2027 00:00:00 GMT", None),
        ]
        for what, text, seconds in cases:
            with self.subTest(what):
                self.assertEqual(http_date(text), seconds)


class Validators(unittest.TestCase):
    def test_etag_matches(self):
        cases = [
            ('"abc"', True), ('W/"abc"', True), ('"x", "abc"', True), ("*", True), (" * ", True),
            ('"x"', False), ("abc", False), ('"abcd"', False), ("", False),
        ]
        for header, matches in cases:
            with self.subTest(header):
                self.assertEqual(etag_matches(header, '"abc"'), matches)

    def test_not_modified(self):
        date = "Sun, 06 Nov 1994 08:49:37 GMT"
        cases = [
            ("no validators", {}, False),
            ("its ETag", {"if-none-match": '"abc"'}, True),
            ("If-Modified-Since its time", {"if-modified-since": date}, True),
            ("If-Modified-Since a second before", {"if-modified-since": "Sun, 06 Nov 1994 08:49:36 GMT"}, False),
            ("an unreadable If-Modified-Since", {"if-modified-since": "Sat, 02 Jan 99999999999 00:00:00 GMT"}, False),
            ("If-None-Match decides when both come", {"if-none-match": '"x"', "if-modified-since": date}, False),
        ]
        for what, headers, expected in cases:
            with self.subTest(what):
                self.assertEqual(not_modified(headers, NOV_6_1994, '"abc"'), expected)


if __name__ == "__main__":
    unittest.main()
