"""Finds the h11 library: Debian installs it (python3-h11) for Debian's own
interpreter, which may not be the first python3 on PATH (a pyenv or venv
one); the program then runs itself again under /usr/bin/python3."""
import os
import sys

DEBIAN_PYTHON = "/usr/bin/python3"


def require_h11():
    """Returns when h11 can be imported; otherwise runs this same command
    under Debian's interpreter, or says what is missing and exits 1."""
    try:
        import h11  # noqa: F401
        return
    except ImportError:
        pass
    here = os.path.realpath(sys.executable or "")
    if here != os.path.realpath(DEBIAN_PYTHON) and os.access(DEBIAN_PYTHON, os.X_OK):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, *sys.orig_argv[1:]])
    print("serve-web: needs the h11 library (Debian's python3-h11): run scripts/install-web-deps.sh",
          file=sys.stderr)
    sys.exit(1)
