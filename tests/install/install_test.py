#!/usr/bin/env python3
"""The program as a Linux system gets it: --version, the man pages against
--help, what `cmake --install` puts where (menu entry, AppStream file, icons,
man pages, both programs), the checks distributions run on those files, the
icon against the program's own picture, and the Debian package: its file
list and dependencies, unpacked into a throwaway root, its --version and its
window under Xvfb, started from the menu entry's Exec line.

    tests/install/install_test.py --build BUILD --source SOURCE --version V \
        --app-id ID [unittest arguments, e.g. a test class]

Exit status: 0 when every test passed, 1 otherwise (unittest's)."""
import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from installed_files import EXPECTED_FILES, help_options, man_options  # noqa: E402
from xvfb import Xvfb  # noqa: E402

ARGS = None
PROGRAMS = ("quorvalene", "quorvalene-replay")


def run(command, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 120)
    return subprocess.run(command, **kw)


def program(name):
    sub = "app" if name == "quorvalene" else os.path.join("tools", "replay")
    return os.path.join(ARGS.build, sub, name)


def git_commit():
    """The source's commit as the build names it, or '' outside git."""
    r = run(["git", "-C", ARGS.source, "rev-parse", "--short=12", "HEAD"])
    return r.stdout.strip() if r.returncode == 0 else ""


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def expected_files(prefix):
    return sorted(os.path.join(prefix, f.format(id=ARGS.app_id)) for f in EXPECTED_FILES)


class VersionTest(unittest.TestCase):
    def test_both_programs_print_the_project_version_and_the_commit(self):
        commit = git_commit()
        for name in PROGRAMS:
            r = run([program(name), "--version"])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, "")
            tail = "(commit %s)" % commit if commit else "(not built from a git checkout)"
            self.assertEqual(r.stdout, "%s %s %s\n" % (name, ARGS.version, tail))

    def test_help_lists_version(self):
        for name in PROGRAMS:
            self.assertIn("--version", help_options(run([program(name), "--help"]).stdout), name)


class ManPageTest(unittest.TestCase):
    """help2man makes the pages from --help: an option line it does not
    recognise would drop out of the page unseen."""

    def test_every_option_of_help_is_an_entry_of_the_man_page_and_back(self):
        for name in PROGRAMS:
            helped = help_options(run([program(name), "--help"]).stdout)
            with gzip.open(os.path.join(ARGS.build, "data", "man", name + ".1.gz"), "rt") as f:
                page = f.read()
            self.assertGreaterEqual(len(helped), 3, name)
            self.assertEqual(man_options(page), helped, name)

    def test_man_page_names_the_program_and_its_version(self):
        for name in PROGRAMS:
            with gzip.open(os.path.join(ARGS.build, "data", "man", name + ".1.gz"), "rt") as f:
                page = f.read()
            self.assertRegex(page, r'\.TH %s "1" "[^"]*" "%s %s' % (re.escape(name.upper()), re.escape(name),
                                                                  re.escape(ARGS.version)))
            self.assertIn(".SH NAME\n%s \\- " % name, page)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="qv-install-")
        env = dict(os.environ, DESTDIR=cls.root)
        r = run(["cmake", "--install", ARGS.build, "--prefix", "/usr"], env=env)
        if r.returncode != 0:
            raise AssertionError("cmake --install failed: " + r.stderr)
        cls.usr = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.usr, rel.format(id=ARGS.app_id))

    def test_installs_exactly_the_expected_files(self):
        self.assertEqual(files_under(self.root), expected_files("usr"))
        for name in PROGRAMS:
            self.assertTrue(os.access(self.path("bin/" + name), os.X_OK), name)

    def test_desktop_entry_validates_and_names_the_app_id(self):
        entry = self.path("share/applications/{id}.desktop")
        r = run(["desktop-file-validate", entry])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.strip(), "", "desktop-file-validate has remarks")
        with open(entry) as f:
            keys = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.assertEqual(keys["Icon"], ARGS.app_id)
        self.assertEqual(keys["StartupWMClass"], ARGS.app_id)
        self.assertTrue(os.access(self.path("bin/" + keys["Exec"].split()[0]), os.X_OK))

    def test_metainfo_validates_and_describes_this_version(self):
        info = self.path("share/metainfo/{id}.metainfo.xml")
        r = run(["appstreamcli", "validate", "--no-net", info])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(info) as f:
            text = f.read()
        self.assertIn("<id>%s</id>" % ARGS.app_id, text)
        self.assertIn('<launchable type="desktop-id">%s.desktop</launchable>' % ARGS.app_id, text)
        self.assertIn('<release version="%s"' % ARGS.version, text)

    def test_icons_are_pngs_of_their_size_and_an_svg(self):
        for rel in EXPECTED_FILES:
            m = re.match(r"share/icons/hicolor/(\d+)x\1/apps/", rel)
            if not m:
                continue
            with open(self.path(rel), "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n", rel)
            size = int(m.group(1))
            self.assertEqual((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")),
                             (size, size), rel)
        with open(self.path("share/icons/hicolor/scalable/apps/{id}.svg")) as f:
            self.assertIn("<polygon", f.read())


class IconTest(unittest.TestCase):
    """The icon is the program's own picture: `make demo` makes it again the
    same, byte for byte, from the program as it is."""

    def test_checked_in_icon_is_what_the_replay_tool_draws(self):
        with tempfile.TemporaryDirectory() as out:
            r = run([sys.executable, os.path.join(ARGS.source, "scripts", "icon-pictures.py"),
                     program("quorvalene-replay"), os.path.join(ARGS.source, "tools", "replay", "demo", "icon.replay"),
                     ARGS.app_id, out])
            self.assertEqual(r.returncode, 0, r.stderr)
            checked_in = os.path.join(ARGS.source, "data", "icons")
            self.assertEqual(files_under(out), files_under(checked_in))
            for rel in files_under(out):
                with open(os.path.join(out, rel), "rb") as a, open(os.path.join(checked_in, rel), "rb") as b:
                    self.assertEqual(a.read(), b.read(), rel + " differs: run `make demo`")


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="qv-package-")
        r = run(["cpack", "-G", "DEB", "--config", os.path.join(ARGS.build, "CPackConfig.cmake"),
                 "-B", cls.work], cwd=cls.work)
        debs = [n for n in os.listdir(cls.work) if n.endswith(".deb")]
        if r.returncode != 0 or len(debs) != 1:
            raise AssertionError("cpack made %s: %s%s" % (debs, r.stdout, r.stderr))
        cls.deb = os.path.join(cls.work, debs[0])
        cls.root = os.path.join(cls.work, "root")
        r = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if r.returncode != 0:
            raise AssertionError("dpkg-deb -x: " + r.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_is_named_and_versioned_as_debian_expects(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), "quorvalene_%s_%s.deb" % (ARGS.version, arch))
        self.assertEqual(self.field("Package"), "quorvalene")
        self.assertEqual(self.field("Version"), ARGS.version)

    def test_holds_exactly_the_installed_files(self):
        listed = run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
        files = sorted(line.split()[-1].lstrip("./") for line in listed if not line.startswith("d"))
        self.assertEqual(files, expected_files("usr"))

    def needed(self, name):
        """The shared libraries the packaged program `name` names."""
        out = run(["readelf", "-d", os.path.join(self.root, "usr", "bin", name)]).stdout
        return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)

    def test_depends_on_the_libraries_it_links(self):
        # libstdc++6 is the replay tool's: the window program has the C++
        # runtime built in (the test below).
        depends = [d.strip().split()[0] for d in self.field("Depends").split(",")]
        for library in ("libsdl2-2.0-0", "libpng16-16", "libgif7", "libc6", "libstdc++6"):
            self.assertIn(library, depends)

    def test_window_program_has_the_cxx_runtime_built_in(self):
        """Loaded shared, libstdc++ and libgcc_s cost the idle window about
        1.1 MB resident; built in, what it uses of them is 100 KB."""
        window, replay = self.needed("quorvalene"), self.needed("quorvalene-replay")
        self.assertIn("libSDL2-2.0.so.0", window)
        for library in ("libstdc++.so.6", "libgcc_s.so.1"):
            self.assertNotIn(library, window)
        self.assertIn("libstdc++.so.6", replay)

    def test_installed_programs_say_their_version(self):
        for name in PROGRAMS:
            r = run([os.path.join(self.root, "usr", "bin", name), "--version"])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(r.stdout.startswith("%s %s " % (name, ARGS.version)), r.stdout)

    def test_menu_entry_starts_the_installed_window(self):
        with open(os.path.join(self.root, "usr", "share", "applications", ARGS.app_id + ".desktop")) as f:
            exec_line = re.search(r"^Exec=(.*)$", f.read(), re.M).group(1)
        with Xvfb() as display:
            env = dict(os.environ, DISPLAY=display, PATH=os.path.join(self.root, "usr", "bin") + ":/usr/bin:/bin")
            for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
                env.pop(name, None)
            started = subprocess.Popen(exec_line.split(), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       text=True)
            try:
                found = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorvalene$"], env=env,
                            timeout=30)
                self.assertEqual(found.returncode, 0, "no window: " + found.stderr)
                started.terminate()  # closes the window as a user would
                out, err = started.communicate(timeout=30)
                self.assertEqual(started.returncode, 0, err)
            finally:
                if started.poll() is None:
                    started.kill()
                    started.wait()


def main():
    global ARGS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--app-id", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
