# Sourced by the scripts that need an X server of their own (sh or bash):
# starts a private Xvfb on the first free display, one screen of SCREEN
# (WIDTHxHEIGHTxDEPTH), no TCP, its log in DIR/xvfb.log.
#
#   start_xvfb DIR SCREEN
#
# Sets xvfb_pid and xvfb_display (":N"); on failure prints the log on stderr
# and returns 1. The caller stops xvfb_pid when done.
start_xvfb() {
    mkdir -p "$1"
    rm -f "$1/xvfb.display"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$2" 3>"$1/xvfb.display" >"$1/xvfb.log" 2>&1 &
    xvfb_pid=$!
    xvfb_display=""
    _xvfb_tries=0
    while [ "$_xvfb_tries" -lt 100 ] && kill -0 "$xvfb_pid" 2>/dev/null; do
        if [ -s "$1/xvfb.display" ]; then
            xvfb_display=":$(head -n1 "$1/xvfb.display")"
            return 0
        fi
        sleep 0.1
        _xvfb_tries=$((_xvfb_tries + 1))
    done
    echo "Xvfb did not start:" >&2
    cat "$1/xvfb.log" >&2
    return 1
}
