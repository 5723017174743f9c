#!/usr/bin/env python3
"""The page server behind `make serve`: see --help, and scripts/serve_web/."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from serve_web.command_line import main  # noqa: E402

if __name__ == "__main__":
    if not any(arg in ("-h", "--help") for arg in sys.argv[1:]):
        from serve_web.library import require_h11
        require_h11()
    sys.exit(main(sys.argv[1:]))
