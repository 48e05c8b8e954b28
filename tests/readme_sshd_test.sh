#!/usr/bin/env bash
# The classroom guide's sshd lines, as a teacher would paste them, are a file sshd accepts: the
# block of the "sshd" step is taken out of the guide and checked with `sshd -t`. Skips (77) where
# sshd is not installed.
#   tests/readme_sshd_test.sh doc/classroom.md
set -euo pipefail
readme=$1
export PATH="$PATH:/usr/sbin:/sbin"
command -v sshd > /dev/null && command -v ssh-keygen > /dev/null || exit 77
work=$(mktemp -d)
# Run as root, sshd -t wants its privilege separation folder, which only its service makes: made
# here where it is missing, and then removed again.
made_run=""
if [ "$(id -u)" = 0 ] && [ ! -e /run/sshd ]; then
    mkdir -m 755 /run/sshd && made_run=/run/sshd
fi
trap 'rm -rf "$work"; [ -z "$made_run" ] || rmdir "$made_run"' EXIT
# The indented block that holds the ForceCommand, its indentation taken off.
awk '
    /^      / { block = block substr($0, 7) "\n"; next }
    /^$/ && block != "" { block = block "\n"; next }
    { if (block ~ /ForceCommand/) { printf "%s", block; exit } block = "" }
' "$readme" > "$work/lines"
grep -q '^Match ' "$work/lines" || { echo "no sshd lines with a Match block found in $readme"; exit 1; }
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
{
    echo "HostKey $work/host_key"
    echo "PidFile none"
    cat "$work/lines"
} > "$work/sshd_config"
if ! sshd -t -f "$work/sshd_config" > "$work/out" 2>&1; then
    echo "sshd refuses the classroom guide's lines:"
    cat "$work/out"
    cat -n "$work/lines"
    exit 1
fi
echo "sshd takes the classroom guide's lines"
