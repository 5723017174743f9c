# Sourced by the measuring scripts: starts a private headless sway in DIR
# (made mode 0777 so a program run as root outside sway's user namespace can
# connect), with a 2560 x 1440 output, no borders, and windows titled TITLE
# floating at their own size. As root sway runs in a user namespace, since it
# refuses to run as root.
#
#   start_headless_sway DIR TITLE
#
# Sets sway_pid, sway_socket (the wayland-N name in DIR) and sway_ipc (its
# IPC socket); on failure prints why on stderr and returns 1.
start_headless_sway() {
    local dir=$1 title=$2
    mkdir -p "$dir"
    chmod 0777 "$dir"
    cat > "$dir/config" <<EOF
output HEADLESS-1 resolution 2560x1440
xwayland disable
default_border none
default_floating_border none
for_window [title="$title"] floating enable
EOF
    local prefix=()
    [ "$(id -u)" -eq 0 ] && prefix=(unshare --user --map-user=1000 --map-group=1000)
    env -i PATH="$PATH" XDG_RUNTIME_DIR="$dir" HOME="$dir" WLR_BACKENDS=headless \
        WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${prefix[@]}" sway -c "$dir/config" \
        > "$dir/sway.log" 2>&1 &
    sway_pid=$!
    sway_socket=""
    sway_ipc=""
    for _ in $(seq 100); do
        sway_socket=$(cd "$dir" && ls wayland-? 2>/dev/null | head -n1 || true)
        sway_ipc=$(ls "$dir"/sway-ipc.*.sock 2>/dev/null | head -n1 || true)
        [ -n "$sway_socket" ] && [ -n "$sway_ipc" ] && return 0
        sleep 0.1
    done
    echo "sway did not start: $(tail -n1 "$dir/sway.log")" >&2
    return 1
}
