#!/usr/bin/env bash
# Configures the program as a distribution's tools do and checks that their settings are kept:
# their fortification level is never lowered nor set twice, their optimisation stands, and
# BUILD_TESTING=OFF leaves every test out.
#   tests/build_flags_test.sh SOURCE_FOLDER
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*"
    exit 1
}

CXXFLAGS="-O2 -D_FORTIFY_SOURCE=3" cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF > "$work/configure.log" 2>&1 || fail "$(cat "$work/configure.log")"
grep -q "Tests: not built (BUILD_TESTING=OFF)" "$work/configure.log" ||
    fail "BUILD_TESTING=OFF was not said to leave the tests out"
[ ! -e "$work/build/tests" ] || fail "BUILD_TESTING=OFF still configured the tests"
command=$(grep -m1 '"command".*main\.cpp' "$work/build/compile_commands.json") ||
    fail "no compile command for main.cpp"
[[ $command == *"-D_FORTIFY_SOURCE=3"* ]] || fail "the distribution's level is gone: $command"
[[ $command != *"_FORTIFY_SOURCE=2"* && $command != *"-U_FORTIFY_SOURCE"* ]] ||
    fail "the distribution's level was lowered: $command"

# Without a level given, the build sets one.
cmake -S "$source" -B "$work/plain" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    > "$work/plain.log" 2>&1 || fail "$(cat "$work/plain.log")"
grep -q -- '-D_FORTIFY_SOURCE=2' "$work/plain/compile_commands.json" ||
    fail "a build without the distribution's flags is not fortified"
plain_command=$(grep -m1 '"command".*main\.cpp' "$work/plain/compile_commands.json")
[[ $plain_command == *" -O2 "* && $plain_command != *"-O3"* ]] ||
    fail "a Release build without flags of its own is not -O2: $plain_command"
# Large files and 64-bit times wherever the C library has them, this one among them.
[[ $plain_command == *"-D_FILE_OFFSET_BITS=64"* && $plain_command == *"-D_TIME_BITS=64"* ]] ||
    fail "the build does not ask for 64-bit files and times: $plain_command"

# A packager's own optimisation stands as given.
cmake -S "$source" -B "$work/o3" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" > "$work/o3.log" 2>&1 || fail "$(cat "$work/o3.log")"
grep -m1 '"command".*main\.cpp' "$work/o3/compile_commands.json" | grep -q -- ' -O3 ' ||
    fail "a packager's -O3 was changed: $(grep -m1 '"command".*main\.cpp' "$work/o3/compile_commands.json")"
echo "the distribution's flags kept, and the tests left out when asked"
