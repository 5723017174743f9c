"""What a request is answered: its status, header fields, body and the
coding the log names."""
from .files import page_file
from .negotiation import wants_gzip
from .validators import not_modified


def answer(files, method, target, headers):
    """(status, header fields, body, coding) for one request; `headers` has
    lower-case names."""
    if method not in ("GET", "HEAD"):
        return 405, {"Allow": "GET, HEAD", "Content-Length": "0"}, b"", "-"
    entry = page_file(target)
    file = files.get(entry[0]) if entry is not None else None
    if file is None:
        return 404, {"Content-Length": "0"}, b"", "-"
    gzipped = file.gzip is not None and wants_gzip(headers.get("accept-encoding"))
    chosen = file.gzip if gzipped else file.identity
    fields = {
        "Content-Type": entry[1],
        "Cache-Control": "no-cache",
        "Vary": "Accept-Encoding",
        "ETag": chosen.etag,
        "Last-Modified": file.last_modified,
    }
    if not_modified(headers, file.mtime, chosen.etag):
        return 304, fields, b"", "-"
    if gzipped:
        fields["Content-Encoding"] = "gzip"
    fields["Content-Length"] = str(len(chosen.body))
    return 200, fields, chosen.body if method == "GET" else b"", "gzip" if gzipped else "-"
