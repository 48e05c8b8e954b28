#!/usr/bin/env python3
"""The teacher's report at a term's volume and beyond: `quorvane --report` on logs of 100 k, 1 M
and 5 M lines (300 learners, 12 quizzes of 20 items), against awk + sort and a Python dict doing
the same sums on the same bytes. Time and peak memory, the three run in turn on each log, five
rounds, each on one core; the medians and the ratios to awk + sort are printed.

    bench/report_volume.py [path/to/quorvane] [--lines=100000,1000000,5000000]
"""
import os
import random
import statistics
import sys
import tempfile

from one_core import measure

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
args = [a for a in sys.argv[1:] if not a.startswith("--")]
BINARY = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "quorvane"))
SIZES = [100_000, 1_000_000, 5_000_000]
for a in sys.argv[1:]:
    if a.startswith("--lines="):
        SIZES = [int(n) for n in a[len("--lines="):].split(",")]
ROUNDS = 5
HEADER = "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n"

AWK = r"""awk -F'\t' 'NR > 1 { k = $3 FS $2; n[k]++; if ($7 > b[k]) b[k] = $7; l[k] = $7
    c = split($9, p, "|"); for (i = 1; i <= c; i++) m[$3 FS p[i]]++ }
    END { for (k in n) print k, n[k], b[k], l[k]; for (k in m) print k, m[k] }' "$0" | sort"""
PYTHON = r"""
import sys
n, best, last, missed = {}, {}, {}, {}
with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
    next(log)
    for line in log:
        f = line.rstrip("\n").split("\t")
        k = (f[2], f[1]); s = int(f[6])
        n[k] = n.get(k, 0) + 1; best[k] = max(best.get(k, 0), s); last[k] = s
        for p in f[8].split("|") if f[8] else ():
            missed[(f[2], p)] = missed.get((f[2], p), 0) + 1
for k in sorted(n): print(k, n[k], best[k], last[k])
for k in sorted(missed): print(k, missed[k])
"""


def write_log(path, lines):
    rng = random.Random(lines)
    quizzes = [(f"Quiz {q}", f"Q{q}.DAT") for q in range(12)]
    prompts = [f"item {i}" for i in range(20)]
    with open(path, "w") as log:
        log.write(HEADER)
        for k in range(lines):
            title, file = quizzes[k % 12]
            missed = rng.sample(prompts, rng.randrange(6))
            matched = 20 - len(missed)
            day = 1 + k * 90 // lines
            log.write(f"2026-{9 + (day - 1) // 30:02d}-{(day - 1) % 30 + 1:02d}T08:00:00+00:00\t"
                      f"learner{rng.randrange(300)}\t{title}\t{file}\t20\t{matched}\t{matched * 5}\t"
                      f"{rng.randrange(30, 300)}\t{'|'.join(missed)}\n")


def main():
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "sums.py")
        with open(script, "w") as f:
            f.write(PYTHON)
        print(f"{'lines':>9} {'':14} {'seconds':>8} {'MB':>7} {'time ÷ awk':>10}")
        for lines in SIZES:
            log = os.path.join(folder, f"{lines}.log")
            write_log(log, lines)
            runs = {"quorvane": [], "awk + sort": [], "Python dict": []}
            commands = {"quorvane": f"'{BINARY}' --report '{log}'",
                        "Python dict": f"python3 '{script}' '{log}'"}
            commands["awk + sort"] = AWK.replace('"$0"', f"'{log}'")
            for _ in range(ROUNDS):
                for name, command in commands.items():
                    runs[name].append(measure(command))
            awk = statistics.median(t for t, _ in runs["awk + sort"])
            for name, results in runs.items():
                seconds = statistics.median(t for t, _ in results)
                peak = max(m for _, m in results) / 1024
                print(f"{lines:>9} {name:14} {seconds:8.2f} {peak:7.1f} {seconds / awk:10.2f}")
            os.remove(log)


if __name__ == "__main__":
    main()
