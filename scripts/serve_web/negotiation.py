"""Accept-Encoding: whether an answer goes gzip-compressed."""


def accepted_codings(header):
    """Accept-Encoding as {coding: q}; None when the request has none."""
    if header is None:
        return None
    codings = {}
    for item in header.split(","):
        parts = [part.strip() for part in item.split(";")]
        coding = parts[0].lower()
        if not coding:
            continue
        q = 1.0
        for parameter in parts[1:]:
            name, _, value = parameter.partition("=")
            if name.strip().lower() == "q":
                try:
                    q = float(value.strip())
                except ValueError:
                    q = 0.0
        codings["gzip" if coding == "x-gzip" else coding] = q
    return codings


def wants_gzip(header):
    codings = accepted_codings(header)
    if not codings:
        return False
    star = codings.get("*", 0.0)
    gzip_q = codings.get("gzip", star)
    # Identity is acceptable anyway; it is chosen over gzip only when asked
    # for by a higher q.
    identity_q = codings.get("identity", star)
    return gzip_q > 0 and gzip_q >= identity_q
