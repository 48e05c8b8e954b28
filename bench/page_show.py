#!/usr/bin/env python3
"""The report's page in a browser: headless Chromium loading and laying out the page of a small
class (3 learners, 2 quizzes) and of a school (300 learners by 60 quizzes, each playing each
once), in turn, five rounds, each to a screenshot (so that the page is laid out and painted);
the medians, the school's page against the small one's, and the time `--report` takes to write
the school's page.

    bench/page_show.py [path/to/quorvane]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "quorvane"))
ROUNDS = 5
HEADER = "time\tlearner\ttitle\tfile\titems\tmatched\tscore\tseconds\tmissed\n"


def write_logs(folder):
    small = HEADER + "".join(
        f"2026-12-{18 + k}T08:00:00+00:00\t{who}\tPlanets\tPLANETS.DAT\t3\t{k}\t{k * 33}\t12\t\n"
        for k, who in enumerate(["ann", "bo", "cy"]))
    school = HEADER + "".join(
        f"2026-12-{10 + q % 18:02d}T08:00:00+00:00\tlearner{l:03d}\tQuiz number {q}\tQUIZ{q:02d}.DAT"
        f"\t20\t{(q * 7 + l * 13) % 101 // 5}\t{(q * 7 + l * 13) % 101}\t30\tItem {q} a\n"
        for q in range(60) for l in range(300))
    for name, text in (("small", small), ("school", school)):
        with open(os.path.join(folder, name + ".log"), "w") as log:
            log.write(text)


def seconds(command):
    started = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - started


def main():
    with tempfile.TemporaryDirectory() as folder:
        write_logs(folder)
        written = []
        for name in ("small", "school"):
            page = os.path.join(folder, name + ".html")
            command = [BINARY, "--report", os.path.join(folder, name + ".log"), f"--html={page}"]
            times = [seconds(command) for _ in range(ROUNDS)]
            if name == "school":
                written = times
        flags = ["chromium", "--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 f"--user-data-dir={os.path.join(folder, 'profile')}", "--window-size=1280,800"]
        if os.getuid() == 0:
            flags.append("--no-sandbox")
        shown = {"small": [], "school": []}
        for _ in range(ROUNDS):
            for name in shown:
                shot = os.path.join(folder, name + ".png")
                shown[name].append(seconds(flags + [f"--screenshot={shot}",
                                                    "file://" + os.path.join(folder, name + ".html")]))
        size = os.path.getsize(os.path.join(folder, "school.html"))
        small, school = statistics.median(shown["small"]), statistics.median(shown["school"])
        print(f"school's page: {size / 1e6:.2f} MB, written in {statistics.median(written):.3f} s")
        print(f"shown by Chromium: small class {small:.2f} s, school {school:.2f} s "
              f"({school / small:.2f}x), medians of {ROUNDS}")


if __name__ == "__main__":
    main()
