"""Finding h11: under Debian's interpreter when the first python3 lacks it."""
import builtins
import contextlib
import io
import os
import sys
import unittest
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from serve_web import library  # noqa: E402

real_import = builtins.__import__


def without_h11(name, *args, **kwargs):
    if name == "h11":
        raise ImportError("no h11 here")
    return real_import(name, *args, **kwargs)


class RequireH11(unittest.TestCase):
    def test_runs_itself_again_under_debians_interpreter(self):
        with mock.patch("builtins.__import__", without_h11), \
             mock.patch.object(library, "DEBIAN_PYTHON", "/bin/sh"), \
             mock.patch.object(sys, "orig_argv", ["python3", "scripts/serve-web.py", "--quiet", "dir"]), \
             mock.patch("os.execv", side_effect=RuntimeError("exec never returns")) as execv:
            with self.assertRaises(RuntimeError):
                library.require_h11()
        execv.assert_called_once_with("/bin/sh", ["/bin/sh", "scripts/serve-web.py", "--quiet", "dir"])

    def test_says_what_is_missing_when_no_interpreter_has_it(self):
        for debian in ["/nonexistent/python3", sys.executable]:   # missing, or this one
            with self.subTest(debian), mock.patch("builtins.__import__", without_h11), \
                 mock.patch.object(library, "DEBIAN_PYTHON", debian), mock.patch("os.execv") as execv, \
                 contextlib.redirect_stderr(io.StringIO()) as stderr:
                with self.assertRaises(SystemExit) as exit:
                    library.require_h11()
                self.assertEqual(exit.exception.code, 1)
                execv.assert_not_called()
                self.assertIn("python3-h11", stderr.getvalue())
                self.assertEqual(stderr.getvalue().count("\n"), 1)


if __name__ == "__main__":
    unittest.main()
