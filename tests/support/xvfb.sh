# Sourced by every test script that needs an X display: the one way the tests start Xvfb.
#   start_xvfb DIR GEOMETRY   e.g. start_xvfb "$work" 1600x1200x24
# starts an Xvfb of its own on a display number it chooses among those free (-displayfd: a lock
# file in /tmp is not all, since another X server, or one in another root, may hold a number
# through its socket alone), waits until it answers, and exports DISPLAY; its process is
# $xvfb_pid, for the caller's clean-up. Returns 1, with the reason on stderr, where it does not
# start within 10 s. The caller checks first that Xvfb and xdotool are installed.
start_xvfb() {
    _xvfb_dir=$1
    _xvfb_geometry=$2
    : >"$_xvfb_dir/xvfb.display"
    Xvfb -displayfd 3 -screen 0 "$_xvfb_geometry" -nolisten tcp 3>"$_xvfb_dir/xvfb.display" \
        >"$_xvfb_dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    _xvfb_tries=0
    while [ ! -s "$_xvfb_dir/xvfb.display" ]; do
        _xvfb_tries=$((_xvfb_tries + 1))
        if [ "$_xvfb_tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb chose no display: $(cat "$_xvfb_dir/xvfb.log")" >&2
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=:$(head -n 1 "$_xvfb_dir/xvfb.display")
    export DISPLAY
    _xvfb_tries=0
    until xdotool getdisplaygeometry >/dev/null 2>&1; do
        _xvfb_tries=$((_xvfb_tries + 1))
        if [ "$_xvfb_tries" -gt 100 ]; then
            echo "Xvfb on $DISPLAY does not answer: $(cat "$_xvfb_dir/xvfb.log")" >&2
            return 1
        fi
        sleep 0.1
    done
}
# start_openbox DIR   starts openbox on $DISPLAY and waits until its start-up is over: openbox runs
# the --startup command just before it begins to handle events. The root window's
# _NET_SUPPORTING_WM_CHECK is not enough: openbox sets it early, and a window mapped between then
# and the end of its start-up may never be mapped at all. Its process is $wm_pid. Returns 1, with
# the reason on stderr, where it is not up within 10 s. The caller checks first that openbox is
# installed (Debian openbox).
start_openbox() {
    rm -f "$1/openbox.up"
    openbox --sm-disable --startup "touch '$1/openbox.up'" >"$1/openbox.log" 2>&1 &
    wm_pid=$!
    _wm_tries=0
    until [ -e "$1/openbox.up" ]; do
        _wm_tries=$((_wm_tries + 1))
        if [ "$_wm_tries" -gt 100 ] || ! kill -0 "$wm_pid" 2>/dev/null; then
            echo "openbox did not come up: $(cat "$1/openbox.log")" >&2
            return 1
        fi
        sleep 0.1
    done
}
