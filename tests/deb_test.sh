#!/usr/bin/env bash
# Builds the Debian package as a packager would, checks it with lintian and its layout against
# policy, installs it, plays the installed program from a copy of the installed sample folder in
# tmux, tries the class's log with real accounts (a teacher, learners with a shell), and purges
# the package again. Skips (77) without root or dpkg, and where a quorvane
# package that this test did not install is there. One package test at a time on a machine
# (a lock held from the check to the removal), and it removes only the package it installed:
# the same version, and the same program, byte for byte.
#   tests/deb_test.sh build|check SOURCE_FOLDER BUILD_FOLDER
# "build" makes the package in BUILD_FOLDER while other tests run; "check" does the rest, alone.
set -euo pipefail
mode=$1
source=$2
build=$3/package
made=$build/made  # the package, as cpack makes it
# dpkg wants the system folders on PATH, which a bare environment may lack.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
command -v dpkg > /dev/null && command -v tmux > /dev/null || exit 77
[ "$(id -u)" = 0 ] || exit 77
fail() {
    echo "$*"
    exit 1
}

if [ "$mode" = build ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # As on a packager's machine without the test tools: configuring needs none of them. Each
    # room is compiled as one file, the same program in about half the time.
    cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_DEBIAN=ON \
        -DCMAKE_UNITY_BUILD=ON -DQUORVANE_TESTS=AUTO -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        > "$work/configure.log" || fail "$(cat "$work/configure.log")"
    grep -q "Tests: not built (GoogleTest not found)" "$work/configure.log" ||
        fail "configuring without GoogleTest did not say the tests are left out"
    cmake --build "$build" -j "$(nproc)" --target quorvane quorvane_author documents \
        > "$work/build.log" ||
        fail "$(cat "$work/build.log")"
    # Packaged under a root umask of 077: the folders are still open to every learner.
    rm -rf "$made"
    (cd "$build" && umask 077 && cpack -G DEB -B "$made" > "$work/cpack.log" 2>&1) ||
        fail "$(cat "$work/cpack.log")"
    echo "built $(basename "$made"/quorvane_*.deb)"
    exit 0
fi

for tool in lintian hardening-check appstreamcli desktop-file-validate strace tic; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 1; }
done
exec 9> /run/lock/quorvane-package-test.lock
flock -w 600 9 || { echo "another package test held the lock for 10 minutes"; exit 1; }
installed() {
    dpkg-query -W -f='${Status}' quorvane 2> /dev/null | grep -q "install ok installed"
}
if installed; then
    echo "a quorvane package that this test did not install is there; not touching it"
    exit 77
fi

work=$(mktemp -d)
# The tools' own temporary files (lintian's among them) go with the test's.
export TMPDIR=$work
socket="$work/tmux"
ours=""  # the installed program's checksum, once this test installed it
accounts=()     # made by this test
tracers=()      # strace processes this test started
class_log=""    # made by this test in the logs' folder
shared=""       # the folder of the class's quizzes and the learners' own, made by this test
group_made=no   # whether the package made the group while this test installed it
cleanup() {
    for tracer in "${tracers[@]}"; do
        kill "$tracer" 2> /dev/null || true
    done
    for server in "$work"/tmux*; do
        [ -S "$server" ] && tmux -S "$server" kill-server 2> /dev/null || true
    done
    for account in "${accounts[@]}"; do
        pkill -KILL -u "$account" 2> /dev/null || true
        userdel "$account" 2> /dev/null || true
    done
    [ -z "$class_log" ] || rm -f "$class_log"
    [ -z "$shared" ] || rm -rf "$shared"
    if [ -n "$ours" ] && installed &&
        [ "$(dpkg-query -W -f='${Version}' quorvane)" = "$(dpkg-deb --field "$deb" Version)" ] &&
        [ "$(sha256sum < /usr/games/quorvane)" = "$ours" ]; then
        dpkg -P quorvane > /dev/null 2>&1 || true
    fi
    [ "$group_made" = no ] || groupdel quorvane 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
deb=$(ls "$made"/quorvane_*.deb 2> /dev/null) || fail "no package in $made: the build test makes it"
# Installed from source under a root umask of 077 too.
(umask 077 && DESTDIR="$work/staged" cmake --install "$build" > /dev/null)
closed=$(find "$work/staged" -mindepth 1 -type d ! -perm 0755)
[ -z "$closed" ] || fail "installed under umask 077, these folders are not 0755: $closed"

# No error, no warning, and not even the pedantic notes.
lintian --fail-on error,warning,info,pedantic -EvIL +pedantic --color never "$deb" 2> /dev/null ||
    fail "lintian found the above in $(basename "$deb")"
[ "$(dpkg-deb --field "$deb" Recommends)" = ncurses-term ] || fail "the package does not recommend ncurses-term"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libtinfo6 libstdc++6; do
    [[ $depends == *"$library ("* ]] || fail "Depends lacks $library: $depends"
done
[ -n "$(dpkg-deb --field "$deb" Homepage)" ] || fail "the package has no Homepage"

ours=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/games/quorvane | sha256sum)
getent group quorvane > /dev/null || group_made=yes
dpkg -i "$deb" > /dev/null
samples=/usr/share/games/quorvane/quizzes
for file in /usr/games/quorvane "$samples/MAINMENU"; do
    [ -x "$file" ] || fail "$file is not an installed program"
done
doc=/usr/share/doc/quorvane
for file in /usr/share/man/man6/quorvane.6.gz "$doc/changelog.gz" "$doc/copyright" \
    "$doc/README.md.gz" "$doc/NEWS.gz" "$doc/SECURITY.md.gz" "$doc/authors.md.gz" \
    "$doc/classroom.md.gz" /usr/share/applications/quorvane.desktop \
    "$samples/UTILITY.DAT" /usr/share/bash-completion/completions/quorvane; do
    [ -f "$file" ] || fail "$file is not installed"
done
grep -q '^Upstream-Contact: .* <.*@.*>$' "$doc/copyright" || fail "Upstream-Contact gives no address"
appstreamcli validate --no-net --pedantic /usr/share/metainfo/*.metainfo.xml > "$work/appstream.txt" 2>&1 ||
    fail "$(cat "$work/appstream.txt")"
desktop-file-validate /usr/share/applications/quorvane.desktop > "$work/desktop.txt" 2>&1 ||
    fail "$(cat "$work/desktop.txt")"
# The manual says what this build is, and where its samples are.
man=$(zcat /usr/share/man/man6/quorvane.6.gz)
[[ $man == *"quorvane $(dpkg-deb --field "$deb" Version)"* && $man == *"$samples/"* ]] ||
    fail "the manual does not name this version and its samples' folder"
/usr/games/quorvane --help | grep -q '^Report bugs to: .*@' || fail "--help gives no bug address"
author=/usr/libexec/quorvane/quorvane-author
hardening-check --nocfprotection /usr/games/quorvane "$author" > "$work/hardening.txt" ||
    fail "$(cat "$work/hardening.txt")"
# The program a learner plays loads the terminal library and the C++ runtime, and none of the
# readers' libraries, which only the author's tools need; those are no set-group-ID program.
needed=$(readelf -d /usr/games/quorvane | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for library in $needed; do
    [[ " libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 libtinfo.so.6 " == *" $library "* ]] ||
        fail "the program a learner plays needs $library, not only what it plays with: $needed"
done
readelf -d "$author" | grep -q 'NEEDED.*libsqlite3' || fail "the author's tools read no decks"
[ "$(stat -c '%a %U:%G' "$author")" = "755 root:root" ] ||
    fail "$author is $(stat -c '%a %U:%G' "$author")"
# A workbook and a deck, imported with the installed program, as an author would.
mkdir "$work/authored"
python3 - "$work/authored" << 'PYTHON'
import sqlite3, sys, zipfile
folder = sys.argv[1]
main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
relations = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
with zipfile.ZipFile(folder + "/words.xlsx", "w", zipfile.ZIP_DEFLATED) as book:
    book.writestr("xl/workbook.xml", f'<workbook xmlns="{main}" xmlns:r="{relations}"><sheets>'
                  '<sheet name="Words" sheetId="1" r:id="rId1"/></sheets></workbook>')
    book.writestr("xl/_rels/workbook.xml.rels",
                  '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                  f'relationships"><Relationship Id="rId1" Type="{relations}/worksheet" '
                  'Target="worksheets/sheet1.xml"/></Relationships>')
    cells = "".join(f'<row r="{n}"><c t="inlineStr"><is><t>{p}</t></is></c><c t="inlineStr">'
                    f'<is><t>{a}</t></is></c></row>'
                    for n, (p, a) in enumerate([("hola", "hello"), ("gato", "cat")], 1))
    book.writestr("xl/worksheets/sheet1.xml",
                  f'<worksheet xmlns="{main}"><sheetData>{cells}</sheetData></worksheet>')
database = sqlite3.connect(folder + "/collection.anki2")
database.executescript(
    "CREATE TABLE col (id integer primary key, crt integer not null, mod integer not null, "
    "scm integer not null, ver integer not null, dty integer not null, usn integer not null, "
    "ls integer not null, conf text not null, models text not null, decks text not null, "
    "dconf text not null, tags text not null);"
    "CREATE TABLE notes (id integer primary key, guid text not null, mid integer not null, "
    "mod integer not null, usn integer not null, tags text not null, flds text not null, "
    "sfld integer not null, csum integer not null, flags integer not null, data text not null);")
models = ('{"1": {"id": 1, "name": "Basic", "type": 0, "flds": [{"name": "Front", "ord": 0}, '
          '{"name": "Back", "ord": 1}]}}')
database.execute("INSERT INTO col VALUES (1, 0, 0, 0, 11, 0, 0, 0, '{}', ?, '{}', '{}', '{}')",
                 (models,))
database.execute("INSERT INTO notes VALUES (2, 'g', 1, 0, -1, '', ?, '', 0, 0, '')",
                 ("perro\x1fdog",))
database.commit()
database.close()
with zipfile.ZipFile(folder + "/deck.apkg", "w", zipfile.ZIP_DEFLATED) as deck:
    deck.write(folder + "/collection.anki2", "collection.anki2")
    deck.writestr("media", "{}")
PYTHON
for table in words.xlsx deck.apkg; do
    (cd "$work/authored" && /usr/games/quorvane --import "$table" --title="$table" .) \
        > "$work/import.txt" 2>&1 || fail "the installed program cannot import $table: $(cat "$work/import.txt")"
done
grep -q '^hola$' "$work/authored/WORDS.DAT" && grep -q '^perro$' "$work/authored/DECK.DAT" ||
    fail "the imports gave: $(head -n 20 "$work/authored"/*.DAT)"
desktop=/usr/share/applications/quorvane.desktop
for line in Terminal=true Exec=/usr/games/quorvane "Path=$samples" "Categories=Education;ConsoleOnly;"; do
    grep -qx -- "$line" "$desktop" || fail "$desktop lacks $line"
done
/usr/games/quorvane --version | grep -q '^quorvane ' || fail "--version says no version"
cp -r "$samples" "$work/quizzes"
/usr/games/quorvane --check "$work/quizzes" > /dev/null || fail "the installed samples fail --check"

# Waits until TEXT has been shown COUNT times (default 1), the scrolled-off lines included.
wait_for() {
    for _ in $(seq 1 750); do
        [ "$(tmux -S "$socket" capture-pane -p -S - 2> /dev/null | grep -c -- "$1")" -ge "${2:-1}" ] &&
            return 0
        sleep 0.02
    done
    echo "never saw: $1"
    tmux -S "$socket" capture-pane -p
    return 1
}
wait_for_status() {
    for _ in $(seq 1 750); do
        [ -s "$1" ] && return 0
        sleep 0.02
    done
    fail "the installed program never ended"
}

# Starts the installed program in FOLDER, past its title; its errors go to NAME.txt and its exit
# status to NAME-status.txt: the shell around it records it, since tmux's own can lag behind.
start_installed() {
    tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 24 \
        "cd '$1' && env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 \
         sh -c '/usr/games/quorvane 2> $work/$2.txt; echo \$? > $work/$2-status.txt'"
    wait_for "Press any key to continue."
    tmux -S "$socket" send-keys x
}

# A first start in a folder without quizzes says where the installed ones are.
mkdir "$work/empty"
start_installed "$work/empty" empty
wait_for_status "$work/empty-status.txt"
[ "$(cat "$work/empty-status.txt")" = 1 ] || fail "an empty folder gave status $(cat "$work/empty-status.txt")"
grep -q "cp -r $samples " "$work/empty.txt" || fail "no word of the samples: $(cat "$work/empty.txt")"

# Played from the copy, with no /usr/games on PATH: the copied successor still finds the program.
start_installed "$work/quizzes" play
wait_for "QUIZZES ON THIS DISK"
tmux -S "$socket" send-keys Escape
wait_for "GOODBYE"
# The sample successor offers another round: take it, and the installed program starts again.
wait_for "Take the quizzes again"
tmux -S "$socket" send-keys 1 Enter
wait_for "Press any key to continue."
tmux -S "$socket" send-keys x
wait_for "QUIZZES ON THIS DISK"
tmux -S "$socket" send-keys Escape
wait_for "Take the quizzes again" 2
tmux -S "$socket" send-keys 2 Enter
wait_for_status "$work/play-status.txt"
[ "$(cat "$work/play-status.txt")" = 0 ] ||
    fail "the installed program ended with status $(cat "$work/play-status.txt"): $(cat "$work/play.txt")"

# The class's log on a server, tried as its users would: the program is set-group-ID to a group
# of its own, the only one that may write the folder of logs, and a learner with a shell account
# can neither write, empty nor read the log but through the program, nor give a line another's
# name, nor pass a quiz of their own off as the class's.
logs=/var/games/quorvane
for path in "/usr/games/quorvane 2755" "$logs 775"; do
    set -- $path
    [ "$(stat -c '%a %U:%G' "$1")" = "$2 root:quorvane" ] ||
        fail "$1 is $(stat -c '%a %U:%G' "$1"), not $2 root:quorvane"
done
tag=qv$$
teacher=${tag}t ann=${tag}a bo=${tag}b
for account in "$teacher" "$ann" "$bo"; do
    useradd -M -s /bin/sh -U "$account"
    accounts+=("$account")
done
class_log=$logs/$tag.log
install -m 660 -o "$teacher" -g quorvane /dev/null "$class_log"
# Where learners can reach it, whatever folder the test's own files are in.
shared=$(mktemp -d -p /tmp quorvane-class.XXXXXX)
chmod 711 "$shared"
mkdir -m 1777 "$shared/out"
# The teacher's class folder, and a copy of it that the learner Ann made herself.
mkdir "$shared/class"
printf 'Catalogue\nfor tests\n1\nClass quiz,PLANETS.DAT\n0\n' > "$shared/class/UTILITY.DAT"
printf 'PLANET\nSIZE\n1\nJupiter\nlargest\n' > "$shared/class/PLANETS.DAT"
printf '#!/bin/sh\nexit 0\n' > "$shared/class/MAINMENU"
chmod 755 "$shared/class" "$shared/class/MAINMENU"
chmod 644 "$shared/class/UTILITY.DAT" "$shared/class/PLANETS.DAT"
cp -r "$shared/class" "$shared/own"
chown -R "$teacher:$teacher" "$shared/class"
chown -R "$ann:$ann" "$shared/own"
runuser=$(command -v runuser)

# Plays the one quiz of FOLDER as ACCOUNT with the OPTIONS given (the learner's own zone and a
# log named in the environment besides, and the ENVIRONMENT given, as NAME=VALUE ...), up to the
# board; its errors and exit status go to out/NAME.txt and out/NAME-status.txt.
start_as() {
    local account=$1 folder=$2 name=$3 options=$4 environment=${5:-}
    # A server of its own, which the last one's ending cannot meet.
    socket="$work/tmux-$name"
    tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 24 \
        "cd '$folder' && env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 TZ=XYZ+12 \
         QUORVANE_LOG=$tag.log $runuser -u $account -- \
         sh -c '$environment /usr/games/quorvane $options . 2> $shared/out/$name.txt; echo \$? > $shared/out/$name-status.txt'"
    wait_for "Press any key to continue."
    tmux -S "$socket" send-keys x
    wait_for "QUIZZES ON THIS DISK"
    tmux -S "$socket" send-keys Enter
    wait_for "SPACE=PICK UP"
}
# Scores the board (the learner told TEXT first, where given): the line is written before the
# score is shown, and the session is ended there.
finish_as() {
    tmux -S "$socket" send-keys Escape
    [ -z "${2:-}" ] || { wait_for "$2"; tmux -S "$socket" send-keys x; }
    wait_for "Out of 1 items"
    # Kept, where asked, to play on.
    [ -n "${3:-}" ] || tmux -S "$socket" kill-server 2> /dev/null || true
}

start_as "$ann" "$shared/class" ann-class "--log=$tag.log"
# Mid-board, the program has no group but hers, and she cannot reach the log it holds.
pid=$(pgrep -u "$ann" -x quorvane)
ann_group=$(id -g "$ann")
grep -qx "Gid:[[:space:]]*$ann_group[[:space:]]*$ann_group[[:space:]]*$ann_group[[:space:]]*$ann_group" \
    "/proc/$pid/status" || fail "the program kept a group: $(grep Gid: "/proc/$pid/status")"
! "$runuser" -u "$ann" -- ls "/proc/$pid/fd" > /dev/null 2>&1 ||
    fail "the learner can reach the descriptors of the program that holds the log"
finish_as ann-class
start_as "$bo" "$shared/class" bo-class "--log $tag.log"
finish_as bo-class
# Her own copy of the quiz is marked as such, wherever she says the log is.
start_as "$ann" "$shared/own" ann-own "--log=$tag.log"
finish_as ann-own
start_as "$ann" "$shared/class" ann-path "--log=$class_log"
finish_as ann-path "Permission"
start_as "$ann" "$shared/class" ann-environment ""
finish_as ann-environment "QUORVANE_LOG:"

for attempt in "printf 'x\\t' >> $class_log" ": > $class_log" "cat $class_log" \
    "/usr/games/quorvane --report $class_log"; do
    ! "$runuser" -u "$ann" -- sh -c "$attempt" > /dev/null 2>&1 || fail "a learner could: $attempt"
done
lines=$(tail -n +2 "$class_log" | cut -f 2,4)
expected=$(printf '%s\tPLANETS.DAT\n%s\tPLANETS.DAT\n%s\tPLANETS.DAT (learner-writable %s)' \
    "$ann" "$bo" "$ann" "$shared/own")
[ "$lines" = "$expected" ] || fail "the log's learners and files are not as played: $lines"
[ "$(head -n 1 "$class_log" | cut -f 1)" = time ] || fail "the log has no header"
# The time is the server's, whatever zone the learner's environment named.
[ "$(tail -n +2 "$class_log" | cut -f 1 | grep -c -- '-12:00$')" = 0 ] ||
    fail "a learner's zone reached the log: $(cut -f 1 "$class_log")"
report=$("$runuser" -u "$teacher" -- /usr/games/quorvane --report "$class_log") ||
    fail "the teacher cannot read the log"
[[ $report == *"$bo"* && $report == *"learner-writable"* ]] || fail "the teacher's report: $report"

# What a learner with a shell can try against the class's results, and what it comes to.
# New lines of the log, from line FROM on, as learner, title and file: one a line.
logged_since() {
    tail -n +"$1" "$class_log" | grep -v '^time	' | cut -f 2-4
}
logged=$(($(wc -l < "$class_log") + 1))
own_folder() {  # FOLDER OWNER: a copy of the class's quiz that OWNER made
    cp -r "$shared/class" "$1"
    chown -R "$2:$2" "$1"
}

# Her own terminal descriptions, from each place the library looks, are never read by the
# program that holds the log: one would crash it, the others draw text of hers.
home=$shared/home-ann
mkdir -m 755 "$home" "$home/dirs" "$home/set"
chown -R "$ann:$ann" "$home"
crafted() {  # NAME CLEAR CUP
    printf 'xterm-256color|a learner'"'"'s own,\n\tam, cols#80, lines#24, clear=%s, cup=%s, el=\\E[K, sgr0=\\E[m,\n' \
        "$2" "$3" > "$home/$1.src"
}
crafted home '\E[H\E[2JFORGED-BY-HOME' '\E[%i%p1%d;%p2%dH'
crafted dirs '\E[H\E[2JFORGED-BY-DIRS' '\E[%i%p1%d;%p2%dH'
crafted set '\E[H\E[2JFORGED-BY-TERMINFO' '%p1%s%p2%s'
for where in home:.terminfo dirs:dirs set:set; do
    "$runuser" -u "$ann" -- tic -o "$home/${where#*:}" "$home/${where%%:*}.src" ||
        fail "tic could not compile the learner's entry"
done
start_as "$ann" "$shared/class" ann-terminfo "--log=$tag.log" \
    "HOME=$home TERMINFO=$home/set TERMINFO_DIRS=$home/dirs"
! tmux -S "$socket" capture-pane -p | grep -q 'BY-\(HOME\|DIRS\|TERMINFO\)' ||
    fail "the learner's own terminal description was used: $(tmux -S "$socket" capture-pane -p)"
finish_as ann-terminfo
grep -q "your own terminal descriptions (TERMINFO, TERMINFO_DIRS, ~/.terminfo) are not used" \
    "$shared/out/ann-terminfo.txt" || fail "the learner was not told: $(cat "$shared/out/ann-terminfo.txt")"

# The mark is the quiz's as it was read: her folder closed while she plays, a classmate's, a
# folder of links to the class's files are marked; the class's through a link is the class's.
own_folder "$shared/closing" "$ann"
own_folder "$shared/bos" "$bo"
mkdir "$shared/links"
ln -s "$shared/class/UTILITY.DAT" "$shared/class/PLANETS.DAT" "$shared/links/"
chown -h "$ann:$ann" "$shared/links" "$shared/links/"*
ln -s "$shared/class" "$shared/to-class"
start_as "$ann" "$shared/closing" ann-closing "--log=$tag.log"
"$runuser" -u "$ann" -- chmod 0 "$shared/closing"
finish_as ann-closing
chmod 755 "$shared/closing"
for folder in bos links to-class; do
    start_as "$ann" "$shared/$folder" "ann-$folder" "--log=$tag.log"
    finish_as "ann-$folder"
done

# A title of a million backslashes that begins with ESC [2J, and two prompts of half a megabyte,
# each file under the program's limit: a line of a few kilobytes, with no control byte in it.
own_folder "$shared/big" "$ann"
{ printf 'Catalogue\nfor tests\n1\n\033[2J'; head -c 999000 /dev/zero | tr '\0' '\\'; printf ',PLANETS.DAT\n0\n'; } \
    > "$shared/big/UTILITY.DAT"
{ printf 'PROMPT\nANSWER\n2\n'; head -c 500000 /dev/zero | tr '\0' a; printf '\nANSWER-ONE\n';
  head -c 500000 /dev/zero | tr '\0' b; printf '\nANSWER-TWO\n'; } > "$shared/big/PLANETS.DAT"
start_as "$ann" "$shared/big" ann-big "--log=$tag.log"
# Both missed, whichever way they were dealt.
if [ "$(tmux -S "$socket" capture-pane -p | grep -m 1 -o 'ANSWER-[A-Z]*')" = ANSWER-ONE ]; then
    tmux -S "$socket" send-keys Space Down Space
    wait_for "aaaaaaaaaaaaaaaaaaaaANSWER-TWO"
fi
tmux -S "$socket" send-keys Escape
wait_for "Out of 2 items"
tmux -S "$socket" kill-server 2> /dev/null || true
big=$(tail -n 1 "$class_log")
[ "${#big}" -lt 4096 ] || fail "one board made a line of ${#big} bytes"
if tail -n 1 "$class_log" | tr -d '\t\n' | LC_ALL=C grep -q '[[:cntrl:]]'; then
    fail "a control byte reached the log: $(tail -n 1 "$class_log" | od -c | head -3)"
fi
[[ $(cut -f 3 <<< "$big") == '\x1b[2J\\\\\\\\'*'...' ]] || fail "the title is not escaped and cut: ${big:0:200}"
[[ $(cut -f 9 <<< "$big") == aaaaaaaaaaaaaaaaaaaa...\|bbbbbbbbbbbbbbbbbbbb... ||
   $(cut -f 9 <<< "$big") == bbbbbbbbbbbbbbbbbbbb...\|aaaaaaaaaaaaaaaaaaaa... ]] ||
    fail "the prompts are not cut as the board shows them: $(cut -f 9 <<< "$big" | head -c 200)"

expected=$(printf '%s\tClass quiz\tPLANETS.DAT\n' "$ann"
    printf '%s\tClass quiz\tPLANETS.DAT (learner-writable %s)\n' "$ann" "$shared/closing" \
        "$ann" "$shared/bos" "$ann" "$shared/links"
    printf '%s\tClass quiz\tPLANETS.DAT\n' "$ann")
[ "$(logged_since "$logged" | head -n 5)" = "$expected" ] ||
    fail "the marks are not as the quizzes were read: $(logged_since "$logged")"
logged=$(($(wc -l < "$class_log") + 1))

# No learner can hold back or lose another's result. Her writer stopped before its write (where
# a writer once held the log's lock), and her program stopped as well: Bo's board is recorded
# at once. Then her program killed, the stopped writer an orphan: Bo's next board too.
# PID ACTION: ACTION done to every write of PID's processes to the log; with error=EINTR the
# write is not made, as when the signal comes just before it.
trace_as() {
    strace -f -qq -o /dev/null -P "$class_log" -e trace=write -e inject=write:"$2" -p "$1" &
    tracers+=($!)
    for _ in $(seq 1 500); do
        [ "$(awk '/^TracerPid:/ { print $2 }' "/proc/$1/status")" != 0 ] && return 0
        sleep 0.01
    done
    fail "strace did not attach to $1"
}
stopped_writer() {  # PID: waits until a child of PID stands stopped
    for _ in $(seq 1 500); do
        for child in $(pgrep -P "$1"); do
            [[ $(ps -o stat= -p "$child") == [Tt]* ]] && return 0
        done
        sleep 0.01
    done
    fail "the learner's writer never stopped"
}
start_as "$bo" "$shared/class" bo-meanwhile "--log=$tag.log"
bo_socket=$socket
start_as "$ann" "$shared/class" ann-stopped "--log=$tag.log"
pid=$(pgrep -n -u "$ann" -x quorvane)
trace_as "$pid" error=EINTR:signal=SIGSTOP
tmux -S "$socket" send-keys Escape
stopped_writer "$pid"
"$runuser" -u "$ann" -- kill -STOP "$pid"
socket=$bo_socket
finish_as bo-meanwhile
"$runuser" -u "$ann" -- kill -KILL "$pid"
start_as "$bo" "$shared/class" bo-after "--log=$tag.log"
finish_as bo-after
[ "$(logged_since "$logged")" = "$(printf '%s\tClass quiz\tPLANETS.DAT\n%s\tClass quiz\tPLANETS.DAT' "$bo" "$bo")" ] ||
    fail "another learner's results were held back or lost: $(logged_since "$logged")"

# Her writer killed before its write: that board is said to be unrecorded, and so is the next.
start_as "$ann" "$shared/class" ann-killed "--log=$tag.log"
trace_as "$(pgrep -n -u "$ann" -x quorvane)" error=EINTR:signal=SIGKILL
finish_as ann-killed "Your result could not be recorded" keep
tmux -S "$socket" send-keys Enter
wait_for "QUIZZES ON THIS DISK"
tmux -S "$socket" send-keys Enter
wait_for "SPACE=PICK UP"
finish_as ann-killed "Your result could not be recorded"
[ "$(logged_since "$logged" | wc -l)" = 2 ] || fail "a killed writer's line was taken as written"
kill "${tracers[@]}" 2> /dev/null || true
wait "${tracers[@]}" 2> /dev/null || true
tracers=()

echo "built, checked, installed, played and removed $(basename "$deb")"
