"""The page server behind `make serve` (scripts/serve-web.py is its command).

HTTP/1.1 itself (request heads, framing, keep-alive, pipelining) is the h11
library's; what is the program's own lives here, a module a job: the four
files and their gzip-once cache (files), content negotiation (negotiation),
validators and 304s (validators), the limits on a request head
(head_limits), who holds the connection slots (room), one client
(connection), the listening server and its log (server), the command line
(command_line).
"""
