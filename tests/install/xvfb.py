"""A private X server for one test: `with Xvfb() as display:` gives its
DISPLAY (":N"), chosen by the server itself (-displayfd), and ends it after."""
import os
import subprocess


class Xvfb:
    def __init__(self, size="1024x768x24", args=()):
        self.size = size
        self.args = list(args)
        self.process = None

    def __enter__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", self.size, "-nolisten", "tcp"] + self.args,
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.process.kill()
            self.process.wait()
            raise RuntimeError("Xvfb did not start")
        return ":" + number

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return False
