"""The four files: the whitelist, and each read and compressed once a version."""
import gzip
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from serve_web.files import Files, PageFile, page_file  # noqa: E402
from serve_web.negotiation import wants_gzip  # noqa: E402


class PageFiles(unittest.TestCase):
    def test_only_the_four_names(self):
        cases = [
            ("/", "index.html"), ("/index.html", "index.html"), ("/index.html?present=webgl", "index.html"),
            ("/quorvalene.js", "quorvalene.js"), ("/quorvalene.wasm", "quorvalene.wasm"),
            ("/CMakeCache.txt", None), ("/%69ndex.html", None), ("/./index.html", None), ("//index.html", None),
            ("/index.html/", None), ("/QUORVALENE.JS", None), ("*", None), ("http://127.0.0.1/", None), ("", None),
        ]
        for target, name in cases:
            with self.subTest(target):
                entry = page_file(target)
                self.assertEqual(entry[0] if entry else None, name)

    def test_read_once_then_again_when_it_changes(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "quorvalene.js")
            with open(path, "w") as f:
                f.write("var a = 1;\n" * 100)
            files = Files(folder)
            first = files.get("quorvalene.js")
            self.assertIs(files.get("quorvalene.js"), first)
            self.assertEqual(gzip.decompress(first.gzip.body), first.identity.body)
            with open(path, "w") as f:
                f.write("var a = 2;\n" * 100)
            os.utime(path, ns=(0, os.stat(path).st_mtime_ns + 1_000_000))
            second = files.get("quorvalene.js")
            self.assertIsNot(second, first)
            self.assertNotEqual(second.identity.etag, first.identity.etag)
            os.remove(path)
            self.assertIsNone(files.get("quorvalene.js"))
            self.assertIsNone(files.get("nothing"))

    def test_no_gzip_body_when_it_would_not_be_smaller(self):
        small = PageFile(None, b"\0asm\1\0\0\0", 0)
        self.assertIsNone(small.gzip)
        self.assertNotEqual(PageFile(None, b"a" * 1000, 0).gzip, None)

    def test_last_modified_is_never_after_now(self):
        ahead = PageFile(None, b"x", mtime=2_000_000_000, now=1_000_000_000)
        self.assertEqual(ahead.last_modified, "Sun, 09 Sep 2001 01:46:40 GMT")


class Negotiation(unittest.TestCase):
    def test_wants_gzip(self):
        cases = [
            (None, False), ("", False), ("gzip", True), ("x-gzip", True), ("GZip;Q=0.5", True), ("*", True),
            ("br, deflate", False), ("gzip;q=0", False), ("gzip;q=0, *", False), ("gzip;q=0.5, identity", False),
            ("identity", False), ("gzip;q=x", False), ("gzip;q=0.5, identity;q=0.5", True), ("*;q=0.1, identity;q=0", True),
        ]
        for header, expected in cases:
            with self.subTest(header):
                self.assertEqual(wants_gzip(header), expected)


if __name__ == "__main__":
    unittest.main()
