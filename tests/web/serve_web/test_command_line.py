"""The command line's options and complaints."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from serve_web.command_line import parse_arguments  # noqa: E402

DEFAULTS = {"isolated": False, "quiet": False, "timeout": 10.0, "max_connections": 256}


class ParseArguments(unittest.TestCase):
    def test_accepted(self):
        cases = [
            ([], "build-web", {}),
            (["dir"], "dir", {}),
            (["--isolated", "--quiet", "dir"], "dir", {"isolated": True, "quiet": True}),
            (["--timeout", "0.5"], "build-web", {"timeout": 0.5}),
            (["--timeout=2", "--max-connections=3"], "build-web", {"timeout": 2.0, "max_connections": 3}),
        ]
        for argv, folder, changed in cases:
            with self.subTest(argv):
                parsed, complaint = parse_arguments(argv)
                self.assertIsNone(complaint)
                self.assertEqual(parsed, (folder, {**DEFAULTS, **changed}))

    def test_refused(self):
        cases = [
            (["--port=80"], "bad argument '--port=80'"),
            (["a", "b"], "bad argument 'b'"),
            (["--timeout", "0"], "bad value '0' for --timeout"),
            (["--timeout=nan"], "bad value 'nan' for --timeout"),
            (["--timeout=inf"], "bad value 'inf' for --timeout"),
            (["--timeout=-1"], "bad value '-1' for --timeout"),
            (["--timeout"], "--timeout needs a value"),
            (["--max-connections=1.5"], "bad value '1.5' for --max-connections"),
            (["--max-connections", "0"], "bad value '0' for --max-connections"),
        ]
        for argv, message in cases:
            with self.subTest(argv):
                parsed, complaint = parse_arguments(argv)
                self.assertIsNone(parsed)
                self.assertIn(message, complaint)
                self.assertNotIn("\n", complaint)


if __name__ == "__main__":
    unittest.main()
