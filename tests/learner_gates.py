#!/usr/bin/python3
"""The learner's path held to its bounds, so that a change that slows it fails before it lands:
the bytes each key sends against the fewest a perfect updater would send, and the instructions
each kind of key costs (callgrind), the first of its kind after start and once warm, and the
instructions from the start to the first screen against a bare ncurses program on the same C++
runtime. The board is shuffled by a fixed seed, so that every run counts the same work; no time
is measured.

    tests/learner_gates.py path/to/quorvane path/to/bare_runtime

Exits 77 (skipped) without tmux, valgrind or Debian's python3-pyte.
"""
import os
import shutil
import sys
from concurrent.futures import ThreadPoolExecutor

if len(sys.argv) != 3:
    sys.exit(__doc__)
PROGRAM = os.path.abspath(sys.argv[1])
BARE_RUNTIME = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
# Every pane the gates start inherits this: the same board in every run.
os.environ["QUORVANE_SHUFFLE_SEED"] = "2027"

missing = [tool for tool in ("tmux", "valgrind", "callgrind_control") if not shutil.which(tool)]
try:
    import pyte  # noqa: F401
except ImportError:
    missing.append("python3-pyte")
if missing:
    print("SKIPPED: the learner's gates need " + ", ".join(missing))
    sys.exit(77)

sys.argv = [sys.argv[0], PROGRAM]  # the bench reads its program from here
import bench  # noqa: E402

# The instructions each kind of key may cost, cold (its first press after start) and warm (the
# mean of the next presses): 20 thousand for every key.
BOUNDS = {"menu": (20000, 20000), "board": (20000, 20000), "carry": (20000, 20000),
          "pick up": (20000, 20000), "drop": (20000, 20000)}
WARM_PRESSES = 6  # after the first of each kind: enough for every move and look to be known
TITLE_TO_MENU = 300000
START_RATIO = 1.0  # of the bare program's instructions on the same runtime
KIND_RATIO, KEY_RATIO = 1.02, 1.05


def kind_faults(steps, key, kinds):
    """The cold and warm instructions of one kind of key (Spaces take turns: pick up, drop):
    the lines to print, and the faults."""
    lines, faults = [], []
    turns = len(kinds)
    costs = bench.press_costs(steps, key, turns * (1 + WARM_PRESSES))
    for k, kind in enumerate(kinds):
        cold_bound, warm_bound = BOUNDS[kind]
        own = costs[k::turns]
        cold, warm = own[0], sum(own[1:]) // len(own[1:])
        lines.append(f"{kind:8} cold {cold:6} (at most {cold_bound}), warm {warm:6} "
                     f"(at most {warm_bound}) instructions")
        if cold > cold_bound:
            faults.append(f"the first {kind} costs {cold} instructions, over {cold_bound}")
        if warm > warm_bound:
            faults.append(f"a {kind} costs {warm} instructions once warm, over {warm_bound}")
    return lines, faults


def title_faults():
    title = bench.bench_title_to_menu()
    lines = [f"title -> menu {title} instructions (at most {TITLE_TO_MENU})"]
    if title > TITLE_TO_MENU:
        return lines, [f"title -> menu costs {title} instructions, over {TITLE_TO_MENU}"]
    return lines, []


def start_faults():
    """The start to the first screen: what the program loads and does before the learner sees
    anything, against the least a terminal program on the same runtime does."""
    counts = bench.bench_start_instructions(None, BARE_RUNTIME)
    ours, bare = counts["quorvane"], counts["on the runtime"]
    lines = [f"start -> title {ours} instructions, the bare program on the runtime {bare} "
             f"({ours / bare:.2f}x, at most {START_RATIO}x)"]
    if ours > bare * START_RATIO:
        return lines, [f"the start costs {ours} instructions, over {START_RATIO}x the bare "
                       f"program's {bare}"]
    return lines, []


def byte_faults():
    rows, same = bench.bench_bytes()
    faults = [] if same else ["a full repaint shows other cells than the updates left"]
    lines, kinds = [], {}
    for kind, sent, floor, _, _ in rows:
        lines.append(f"{kind:16} sent {sent:4} bytes, floor {floor:4}")
        if "*" in kind:  # several screens, the shuffle shown between them: no bound
            continue
        kinds.setdefault(kind, []).append((sent, floor))
        if sent > floor * KEY_RATIO:
            faults.append(f"a {kind} sent {sent} bytes where {floor} do, over {KEY_RATIO}x")
    for kind, figures in kinds.items():
        sent, floor = sum(s for s, _ in figures), sum(f for _, f in figures)
        if sent > floor * KIND_RATIO:
            faults.append(f"the {kind} keys sent {sent} bytes where {floor} do, "
                          f"over {KIND_RATIO}x")
    return lines, faults


def main():
    # Each measurement runs the program in a pane of its own, and counts what no other run
    # changes (bytes, and instructions under callgrind): they run side by side, as most of
    # their time is the panes' waiting.
    with ThreadPoolExecutor(max_workers=8) as pool:
        jobs = [pool.submit(byte_faults), pool.submit(title_faults), pool.submit(start_faults)]
        jobs += [pool.submit(kind_faults, *kind) for kind in bench.key_kinds().values()]
        results = [job.result() for job in jobs]
    faults = []
    for lines, found in results:
        print("\n".join(lines))
        faults += found
    for fault in faults:
        print("FAULT: " + fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
