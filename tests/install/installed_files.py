"""What an install holds, and the options a --help text and a man page made
from it document, for install_test.py."""
import re

# Relative to the prefix; {id} is the app id.
EXPECTED_FILES = [
    "bin/quorvalene",
    "bin/quorvalene-replay",
    "share/applications/{id}.desktop",
    "share/metainfo/{id}.metainfo.xml",
    "share/man/man1/quorvalene.1.gz",
    "share/man/man1/quorvalene-replay.1.gz",
    "share/icons/hicolor/scalable/apps/{id}.svg",
] + ["share/icons/hicolor/%dx%d/apps/{id}.png" % (n, n) for n in (16, 22, 24, 32, 48, 64, 128, 256, 512)]

# An option's own line in --help: two spaces, then the option.
HELP_OPTION = re.compile(r"^  (--[a-z][a-z-]*)", re.M)
# An option entry in a help2man page: a tagged (.TP) or hanging (.HP)
# paragraph whose tag is the option in bold.
MAN_OPTION = re.compile(r"^\.(?:TP|HP)\n\\fB((?:\\-){2}[a-z][a-z\\-]*)\\fR", re.M)


def help_options(text):
    return sorted(set(HELP_OPTION.findall(text)))


def man_options(page):
    return sorted(set(m.replace("\\-", "-") for m in MAN_OPTION.findall(page)))
