"""If-None-Match and If-Modified-Since: when an answer is a 304."""
import datetime
import email.utils
import re


def etag_matches(header, etag):
    """If-None-Match's weak comparison: any listed tag, W/ or not, or *."""
    if header.strip() == "*":
        return True
    opaque = etag.removeprefix("W/")
    for tag in re.findall(r'(?:W/)?"[^"]*"', header):
        if tag.removeprefix("W/") == opaque:
            return True
    return False


def http_date(text):
    """An HTTP date as seconds since the epoch, or None for one that cannot
    be read: a recipient ignores such a date. The three forms HTTP allows
    (IMF-fixdate, RFC 850's, asctime's, which has no zone and is in UTC) are
    read. Fields too large for a calendar (a year of 99999999999, an hour of
    999999999999, a zone of +99999999999999) are unreadable, not an error."""
    try:
        when = email.utils.parsedate_to_datetime(text)
        if when.tzinfo is None:
            when = when.replace(tzinfo=datetime.timezone.utc)
        return when.timestamp()
    except (TypeError, ValueError, IndexError, OverflowError):
        return None


def not_modified(headers, mtime, etag):
    """True when the request's validators say the client has this
    representation (of a file last changed at `mtime`, tagged `etag`)."""
    if "if-none-match" in headers:
        # When both are sent If-Modified-Since is ignored.
        return etag_matches(headers["if-none-match"], etag)
    since = headers.get("if-modified-since")
    if since is None:
        return False
    when = http_date(since)
    return when is not None and mtime <= when
