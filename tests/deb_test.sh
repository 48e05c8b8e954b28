#!/usr/bin/env bash
# Builds the Debian package, installs it, and plays the installed program from a copy of the
# installed sample folder in tmux; removes the package again. Skips (77) without root or dpkg.
set -euo pipefail
build=$1
# dpkg wants the system folders on PATH, which a bare environment may lack.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
command -v dpkg > /dev/null && command -v tmux > /dev/null || exit 77
[ "$(id -u)" = 0 ] || exit 77
if dpkg-query -W -f='${Status}' quorvane 2>/dev/null | grep -q "install ok installed"; then
    echo "a quorvane package is installed already; not touching it"
    exit 77
fi

work=$(mktemp -d)
socket="quorvane-deb-$$"
cleanup() {
    tmux -L "$socket" kill-server 2> /dev/null || true
    dpkg -r quorvane > /dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/package" > "$work/cpack.log")
deb=$(ls "$work"/package/quorvane_*.deb)
dpkg-deb --field "$deb" Depends | grep -q libncursesw6
dpkg -i "$deb" > /dev/null

test -x /usr/bin/quorvane
test -f /usr/share/man/man6/quorvane.6
test -x /usr/share/quorvane/quizzes/MAINMENU
/usr/bin/quorvane --version | grep -q '^quorvane '
cp -r /usr/share/quorvane/quizzes "$work/quizzes"
/usr/bin/quorvane --check "$work/quizzes" > /dev/null

# Waits until TEXT has been shown COUNT times (default 1), the scrolled-off lines included.
wait_for() {
    for _ in $(seq 1 750); do
        [ "$(tmux -L "$socket" capture-pane -p -S - 2> /dev/null | grep -c -- "$1")" -ge "${2:-1}" ] &&
            return 0
        sleep 0.02
    done
    echo "never saw: $1"
    tmux -L "$socket" capture-pane -p
    return 1
}
# The shell around the program records its exit status; tmux's own can lag behind.
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 \
    "cd '$work/quizzes' && env -i PATH=/usr/bin:/bin:/usr/games TERM=xterm-256color LANG=C.UTF-8 \
     sh -c 'quorvane 2> ../stderr.txt; echo \$? > ../status.txt'"
wait_for "Press any key to continue."
tmux -L "$socket" send-keys x
wait_for "QUIZZES ON THIS DISK"
tmux -L "$socket" send-keys Escape
wait_for "GOODBYE"
# The sample successor offers another round: take it, and the installed program starts again.
wait_for "Take the quizzes again"
tmux -L "$socket" send-keys 1 Enter
wait_for "Press any key to continue."
tmux -L "$socket" send-keys x
wait_for "QUIZZES ON THIS DISK"
tmux -L "$socket" send-keys Escape
wait_for "Take the quizzes again" 2
tmux -L "$socket" send-keys 2 Enter
for _ in $(seq 1 750); do
    [ -s "$work/status.txt" ] && break
    sleep 0.02
done
status=$(cat "$work/status.txt" 2> /dev/null || echo "none: it never ended")
if [ "$status" != 0 ]; then
    echo "the installed program ended with status $status"
    cat "$work/stderr.txt"
    exit 1
fi
echo "installed, played and removed $(basename "$deb")"
