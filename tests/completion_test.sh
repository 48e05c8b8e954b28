#!/usr/bin/env bash
# The bash completion, as bash runs it when Tab is pressed: options, their values, tables for
# --import and folders otherwise, in a folder of the test's own.
#   tests/completion_test.sh COMPLETION_SCRIPT
set -euo pipefail
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir "unit one" units
touch words.csv "Spanish verbs.TSV" notes.txt picture.png sheet.xlsx flat.fods deck.apkg cards.json

# What is typed (the words as bash splits them, the last one being completed) | the completions.
cases=(
    "quorvane --imp|--import="
    "quorvane --h|--header --help --html"
    "quorvane --import w|words.csv"
    "quorvane --import = S|Spanish verbs.TSV"
    "quorvane --import |Spanish verbs.TSV cards.json deck.apkg flat.fods notes.txt sheet.xlsx unit one units words.csv"
    "quorvane --separator = se|semicolon"
    "quorvane --export = m|moodle"
    "quorvane --exp|--export="
    "quorvane --separator =|comma pipe semicolon space tab"
    "quorvane --check = un|unit one units"
    "quorvane u|unit one units"
    "quorvane --report p|picture.png"
    "quorvane --title |"
)
failed=0
for case in "${cases[@]}"; do
    typed=${case%%|*}
    want=${case#*|}
    got=$(bash --norc --noprofile -c '
        source "$1"
        read -ra COMP_WORDS <<< "$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _quorvane
        printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' completion "$script" "$typed")
    if [ "$got" != "$want" ]; then
        echo "\"$typed\" completed as \"$got\", not \"$want\""
        failed=1
    fi
done
exit $failed
