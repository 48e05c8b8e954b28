#!/usr/bin/env bash
# The report's page as a browser shows it: headless Chromium loads the page the program wrote
# for a hand-computed log, and the figures are read back from the document it built; its
# screenshot must be a picture. Skips (77) where Chromium or poppler's pdftotext is not
# installed.
#   tests/report_page_test.sh QUORVANE_BINARY [SCREENSHOT [PHONE_SCREENSHOT]]
set -euo pipefail
binary=$1
source=$(cd "$(dirname "$0")/.." && pwd)
command -v chromium > /dev/null && command -v pdftotext > /dev/null || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*"
    exit 1
}
printf '%s\n' \
    $'time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed' \
    $'2026-12-18T08:00:00+00:00\tann\tPlanets\tPLANETS.DAT\t3\t1\t33\t12\tJupiter|Uranus' \
    $'2026-12-19T08:01:00+00:00\tbo\tPlanets\tPLANETS.DAT\t3\t3\t100\t9\t' \
    $'2026-12-20T08:02:00+00:00\tann\tPlanets\tPLANETS.DAT\t3\t2\t67\t8\tJupiter' \
    $'2026-12-20T08:04:00+00:00\tbo\tMoons <b>&\tMOONS.DAT\t2\t1\t50\t30\tTitan' \
    $'2026-12-20T08:05:00+00:00\tcy\tPlanets\tPLANETS.DAT\t3\t0\t0\t20\tJupiter|Uranus|Mars' \
    > "$work/class.log"
"$binary" --report "$work/class.log" --html="$work/class.html" > /dev/null ||
    fail "the page was not written"
# As the workplace's browsers are started: no network, a profile of its own; as root Chromium
# will not start with its sandbox.
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync "--user-data-dir=$work/profile")
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
chromium "${flags[@]}" --dump-dom "file://$work/class.html" > "$work/dom.html" 2> /dev/null ||
    fail "Chromium could not load the page"
# The document as the browser built it, one element a line.
sed 's/></>\n</g' "$work/dom.html" | tr -d '\r' > "$work/elements"
expect() {
    grep -qxF -- "$1" "$work/elements" || fail "the page lacks $1"
}
expect '<td data-best="67" class="s6">67%</td>'       # ann's best in Planets, in its band's colour
expect '<td class="not-tried">not tried</td>'         # ann never played Moons
expect '<td data-correct="25">25%</td>'               # Jupiter: missed in 3 of 4
expect '<td data-correct="75">75%</td>'               # Mars: missed in 1 of 4
expect '<td data-correct="100">100%</td>'             # Moons: the item never missed
expect '<td data-discrimination="0.93">0.93</td>'     # Jupiter: 1.08 - 0.08 boards of 1.08
expect '<td data-discrimination="1.00">1.00</td>'     # Uranus: missed by the weak boards alone
expect '<td data-latest="33 67">33 67</td>'         # ann's boards of Planets, oldest first
[ "$(grep -o '<polyline' "$work/dom.html" | wc -l)" = 4 ] ||
    fail "the page does not draw a line of the latest scores for each learner of each quiz"
expect '<meta name="viewport" content="width=device-width,initial-scale=1">' # a phone's width
expect '<h2>Moons &lt;b&gt;&amp; (MOONS.DAT)</h2>'    # a title's markup stays text
grep -q '4 attempts by 3 learners; score: mean 50%, median 50%, lowest 0%, highest 100%; median time 11 s' \
    "$work/dom.html" || fail "the page lacks Planets' figures"
# Planets' boards by score: 0, 33, 67 and 100, one in each of four bands.
grep -qF '<tr><th>boards</th><td data-boards="1">1</td><td data-boards="0">0</td><td data-boards="0">0</td><td data-boards="1">1</td><td data-boards="0">0</td><td data-boards="0">0</td><td data-boards="1">1</td><td data-boards="0">0</td><td data-boards="0">0</td><td data-boards="0">0</td><td data-boards="1">1</td></tr>' "$work/dom.html" || fail "the page lacks Planets' boards by score"
cells=$(grep -o '<rect' "$work/dom.html" | wc -l)
# 3 + 2 item bars, 4 + 1 bands that hold boards, 11 steps of the legend.
[ "$cells" = 21 ] || fail "the page draws $cells boxes and bars, not 21"
# The legend's colours, 0% to 100%, grow lighter at every step, so that they stay apart without
# their hue (in greyscale, and for the common colour-vision deficiencies).
python3 - "$work/dom.html" << 'EOF' || fail "the colour scale does not grow lighter at every step"
import re, sys
page = open(sys.argv[1]).read()
legend = page[page.index('aria-labelledby="legend-caption"'):]
legend = legend[:legend.index("</svg>")]
def lightness(hex_colour):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(int(hex_colour[k:k + 2], 16)) for k in (0, 2, 4))
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    return 116 * y ** (1 / 3) - 16 if y > 0.008856 else 903.3 * y  # CIE L*
steps = [lightness(c) for c in re.findall(r'fill="#([0-9a-f]{6})"', legend)]
sys.exit(0 if len(steps) == 11 and all(b - a >= 4 for a, b in zip(steps, steps[1:])) else 1)
EOF
# And each step stays apart from the next as the three kinds of dichromats see them, by the
# simulation of Machado, Oliveira and Fernandes (2009) at full severity, applied to linear RGB:
# at least 5 in CIE 1976 Delta E, where 2.3 is a difference only just seen.
python3 - "$work/dom.html" << 'EOF' || fail "the colour scale runs together for a colour-vision deficiency"
import re, sys
page = open(sys.argv[1]).read()
legend = page[page.index('aria-labelledby="legend-caption"'):]
legend = legend[:legend.index("</svg>")]
SIMULATIONS = {
    "protanopia": ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216),
                   (-0.003882, -0.048116, 1.051998)),
    "deuteranopia": ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413),
                     (-0.011820, 0.042940, 0.968881)),
    "tritanopia": ((1.255528, -0.076749, -0.178779), (-0.078411, 0.930809, 0.147602),
                   (0.004733, 0.691367, 0.303900)),
}
def linear(c):
    c /= 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
def lab(rgb):
    r, g, b = (min(1.0, max(0.0, v)) for v in rgb)
    xyz = (0.4124 * r + 0.3576 * g + 0.1805 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
           0.0193 * r + 0.1192 * g + 0.9505 * b)
    f = [t ** (1 / 3) if t > 0.008856 else 7.787 * t + 16 / 116
         for t in (xyz[0] / 0.95047, xyz[1], xyz[2] / 1.08883)]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])
colours = [tuple(linear(int(c[k:k + 2], 16)) for k in (0, 2, 4))
           for c in re.findall(r'fill="#([0-9a-f]{6})"', legend)]
worst = min(
    sum((p - q) ** 2 for p, q in zip(lab([sum(m * v for m, v in zip(row, a)) for row in matrix]),
                                     lab([sum(m * v for m, v in zip(row, b)) for row in matrix]))) ** 0.5
    for matrix in SIMULATIONS.values() for a, b in zip(colours, colours[1:]))
print(f"the closest two steps of the scale, as a dichromat sees them: Delta E {worst:.1f}")
sys.exit(0 if len(colours) == 11 and worst >= 5 else 1)
EOF
! grep -q '<script' "$work/dom.html" || fail "the page holds a script"
grep -qE 'src=|href=' "$work/dom.html" && fail "the page fetches something"
# A class's log: each learner plays each quiz once, the learners' logins, the quizzes' titles and
# files made from the patterns given.
class_log() {  # FILE QUIZZES LEARNERS LOGIN TITLE QUIZ_FILE
    python3 - "$@" << 'EOF'
import sys
path, quizzes, learners, login, title, quiz_file = sys.argv[1:7]
lines = ["time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed"]
for q in range(int(quizzes)):
    for l in range(int(learners)):
        score = (q * 7 + l * 13) % 101
        lines.append(f"2026-12-{10 + q % 18:02d}T08:00:00+00:00\t{login.format(l)}\t{title.format(q)}"
                     f"\t{quiz_file.format(q)}\t20\t{score // 5}\t{score}\t30\tItem {q} a|Item {q} b")
open(path, "w").write("\n".join(lines) + "\n")
EOF
}
# A school of 300 learners, each playing each of 60 quizzes once, makes a page of a few MB: its
# grid a table of classes, its quizzes' learners folded in tables, no picture of each.
class_log "$work/school.log" 60 300 'learner{:03d}' 'Quiz number {}' 'QUIZ{:02d}.DAT'
"$binary" --report "$work/school.log" --html="$work/school.html" > /dev/null ||
    fail "the school's page was not written"
size=$(stat -c %s "$work/school.html")
[ "$size" -lt $((3 << 20)) ] || fail "the page of 300 learners by 60 quizzes is $size bytes, not under 3 MiB"
# The page as laid out at a phone's width and at a desk's: a copy of it with a script of the
# test's own, which measures what the browser drew and writes it into the document. The class
# here is wide and long enough to scroll: 60 learners by 30 quizzes, names and titles long.
class_log "$work/wide.log" 30 60 'learner-with-a-long-login-{:03d}' \
    'Chapter {} review of the planets' 'CHAPTER-{:02d}-REVIEW.DAT'
"$binary" --report "$work/wide.log" --html="$work/wide.html" > /dev/null ||
    fail "the wide class's page was not written"
# The page is shown in a frame of the width (a headless window is no narrower than 500 px),
# and tells the frame's parent what it found.
measured() {  # PAGE WIDTH [SCRIPT]: what the script found, one fact a line
    python3 -c 'import sys; page, script = (open(f).read() for f in sys.argv[1:3]); open(sys.argv[3], "w").write(page.replace("</body>", "<script>" + script + "</script></body>"))' \
        "$1" "$source/tests/${3:-report_page_measure.js}" "$work/measured.html"
    printf '%s' "<!DOCTYPE html><html><body style=\"margin:0\"><iframe src=\"measured.html\"" \
        " width=\"$2\" height=\"800\" style=\"border:0\"></iframe><pre id=\"measured\"></pre>" \
        "<script>addEventListener('message', (e) => {" \
        "document.getElementById('measured').textContent = e.data; });</script></body></html>" \
        > "$work/frame.html"
    chromium "${flags[@]}" --window-size=1400,900 --virtual-time-budget=5000 --dump-dom \
        "file://$work/frame.html" 2> /dev/null |
        sed -n 's|.*<pre id="measured">\([^<]*\)</pre>.*|\1|p' | tr ';' '\n'
}
for width in 390 1280; do
    facts=$(measured "$work/wide.html" "$width")
    [ -n "$facts" ] || fail "nothing was measured at $width px"
    problems=$(grep -v '^ok ' <<< "$facts" || true)
    [ -z "$problems" ] || fail "at $width px: $problems"
done
# On paper: the print rules made the screen's, in a frame as wide as a landscape page (Letter's
# 11 inches, less margins, at 96 pixels an inch), every quiz and every learner of the wide grid
# on some printed table, none cut at the page's edge. Then printed for real: a PDF of a page for
# each part at least.
sed -e 's/@media print{/@media all{/' -e 's/@media screen{/@media not all{/' "$work/wide.html" \
    > "$work/print-view.html"
facts=$(measured "$work/print-view.html" 960 report_page_print.js)
[ -n "$facts" ] || fail "nothing was measured of the printed page"
problems=$(grep -v '^ok ' <<< "$facts" || true)
[ -z "$problems" ] || fail "on paper: $problems"
chromium "${flags[@]}" --no-pdf-header-footer --print-to-pdf="$work/wide.pdf" \
    "file://$work/wide.html" > /dev/null 2>&1 || fail "the page could not be printed"
python3 - "$work/wide.pdf" << 'EOF' || fail "the printed page has too few pages"
import re, sys
pdf = open(sys.argv[1], "rb").read()
pages = len(re.findall(rb"/Type\s*/Page(?![s\w])", pdf))
sys.exit(0 if pdf.startswith(b"%PDF") and pages >= 3 else 1)
EOF
# The paper itself: every learner in each of the grid's three parts (a class of 60 has its
# quizzes' learners folded on screen, so the grid alone prints their names).
pdftotext "$work/wide.pdf" "$work/wide.txt" || fail "the printed page holds no text"
python3 - "$work/wide.txt" << 'EOF' || fail "a learner is missing from a part of the printed grid"
import re, sys
# A name may wrap in its cell, and the text tool joins a word broken at a hyphen: hyphens and
# spaces are left out on both sides.
text = re.sub(r"[-\s]", "", open(sys.argv[1]).read())
sys.exit(0 if all(text.count(f"learnerwithalonglogin{l:03d}") >= 3 for l in range(60)) else 1)
EOF

chromium "${flags[@]}" --window-size=1000,1400 --screenshot="$work/page.png" \
    "file://$work/class.html" > /dev/null 2>&1 || fail "no screenshot"
[ "$(head -c 8 "$work/page.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the screenshot is no PNG"
[ -z "${2:-}" ] || cp "$work/page.png" "$2"
# And, asked for, the page at a phone's width: in a frame of 390 pixels, the rest cut away.
if [ -n "${3:-}" ]; then
    printf '%s' "<!DOCTYPE html><html><body style=\"margin:0\"><iframe src=\"class.html\"" \
        " width=\"390\" height=\"844\" style=\"border:0\"></iframe></body></html>" \
        > "$work/phone.html"
    chromium "${flags[@]}" --window-size=600,844 --screenshot="$work/phone.png" \
        "file://$work/phone.html" > /dev/null 2>&1 || fail "no screenshot at a phone's width"
    python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).crop((0, 0, 390, 844)).save(sys.argv[2])' \
        "$work/phone.png" "$3"
fi
echo "the page shows the log's figures"
