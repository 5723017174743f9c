"""The page's four files: read, hashed and gzip-compressed once, and again
whenever one changes on disk."""
import email.utils
import gzip
import hashlib
import os
import time

# URL path -> (file in the folder, type). Browsers compile WebAssembly while
# it downloads only with its own type. Every other path is 404: the path is
# looked up as it came, never decoded, so an escape, a dot segment or any
# other spelling is not one of these.
PAGE_FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/index.html": ("index.html", "text/html; charset=utf-8"),
    "/quorvalene.js": ("quorvalene.js", "text/javascript"),
    "/quorvalene.wasm": ("quorvalene.wasm", "application/wasm"),
}


def page_file(target):
    """(file name, type) for a request target, query ignored; None for any
    other target."""
    return PAGE_FILES.get(target.split("?", 1)[0])


class Representation:
    def __init__(self, body, etag):
        self.body = body
        self.etag = etag


class PageFile:
    """One file as read: its identity and gzip bodies and their validators."""

    def __init__(self, key, data, mtime, now=None):
        self.key = key
        digest = hashlib.sha256(data).hexdigest()[:24]
        self.identity = Representation(data, f'"{digest}"')
        # mtime=0: the same bytes for the same file, so its ETag is strong.
        packed = gzip.compress(data, compresslevel=9, mtime=0)
        self.gzip = Representation(packed, f'"{digest}-gz"') if len(packed) < len(data) else None
        self.mtime = int(mtime)
        # Never later than the answer's Date, even for a file stamped ahead.
        now = time.time() if now is None else now
        self.last_modified = email.utils.formatdate(min(self.mtime, now), usegmt=True)


def _key(info):
    return (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns)


class Files:
    """The page's files in one folder, each compressed once per version."""

    def __init__(self, folder):
        self.folder = folder
        self.cache = {}

    def get(self, name):
        """The PageFile for `name`, or None when it cannot be read."""
        path = os.path.join(self.folder, name)
        try:
            entry = self.cache.get(name)
            if entry is not None and entry.key == _key(os.stat(path)):
                return entry
            # The key is taken from the open file before the read: a file
            # still being written changes size or time again, so it is read
            # anew next time.
            with open(path, "rb") as f:
                info = os.fstat(f.fileno())
                data = f.read()
        except OSError:
            self.cache.pop(name, None)
            return None
        entry = PageFile(_key(info), data, info.st_mtime)
        self.cache[name] = entry
        return entry
