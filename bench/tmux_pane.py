"""Drives the built program in a private tmux server, for bench/ and doc/screenshots.py.

The shell around the program writes its pid to `pid` and, once it has ended, its exit status to
`status` in the program's folder: tmux's own pane status can lag behind the pane's end.
"""
import os
import shlex
import signal
import subprocess
import time


class Pane:
    def __init__(self, folder, program, columns=80, rows=24, record=None, shell=False,
                 environment="TERM=xterm-256color LANG=C.UTF-8"):
        """Runs `program` (a shell command line) in `folder`. With `record`, every byte the
        program sends is appended to that file, from its very first. With `shell`, an
        interactive shell starts instead, and `type_program()` starts the program from it."""
        self.folder = folder
        self.program = program
        self.socket = f"quorvane-bench-{os.getpid()}-{id(self)}"
        for name in ("pid", "status", "go"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        if shell:
            inner = "PS1='$ ' exec sh -i"
        else:
            gate = "while [ ! -e go ]; do sleep 0.01; done; " if record else ""
            # The shell outlives a Ctrl+C sent to the program, to record how it ended.
            inner = "trap : INT; " + gate + self.program_line()
        self.tmux("start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                  "new-session", "-d", "-x", str(columns), "-y", str(rows),
                  f"cd {shlex.quote(folder)} && exec env {environment} sh -c {shlex.quote(inner)}")
        if record:
            self.tmux("pipe-pane", "-O", f"cat >> {shlex.quote(record)}")
            open(self.path("go"), "w").close()

    def path(self, name):
        return os.path.join(self.folder, name)

    def program_line(self):
        inner = f"echo $$ > pid; exec {self.program} 2>/dev/null"
        return f"sh -c {shlex.quote(inner)}; echo $? > status"

    def type_program(self):
        """Types the program's line into the shell; the caller sends Enter."""
        self.tmux("send-keys", "-l", self.program_line())

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True).stdout

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def screen(self, colours=False):
        return self.tmux("capture-pane", "-p", "-N", *(["-e"] if colours else []))

    def wait_for(self, text, seconds=15):
        """Polls until `text` is on the screen; returns the time it was first seen."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if text in self.screen():
                return time.monotonic()
            time.sleep(0.001)
        raise RuntimeError(f"waited {seconds} s for {text!r}; the last screen:\n{self.screen()}")

    def wait_for_change(self, before, seconds=5):
        """Polls until the screen, colours included, differs from `before` (a `screen(True)`),
        then until it holds still."""
        deadline = time.monotonic() + seconds
        while self.screen(colours=True) == before:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the screen did not change in {seconds} s:\n{before}")
            time.sleep(0.002)
        self.settle()

    def settle(self, quiet=0.1):
        """Waits until the screen has stayed the same for `quiet` seconds."""
        last, since = self.screen(True), time.monotonic()
        while time.monotonic() - since < quiet:
            time.sleep(0.01)
            now = self.screen(True)
            if now != last:
                last, since = now, time.monotonic()

    def read_number(self, name, seconds=15):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                with open(self.path(name)) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return int(text)
            except FileNotFoundError:
                pass
            time.sleep(0.01)
        raise RuntimeError(f"waited {seconds} s for {name} in {self.folder}")

    def pid(self):
        return self.read_number("pid")

    def wait_ended(self, seconds=15):
        """The program's exit status, once it has ended."""
        return self.read_number("status", seconds)

    def running(self):
        if not os.path.exists(self.path("pid")):
            return False
        try:
            with open(f"/proc/{self.pid()}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
        except (FileNotFoundError, ProcessLookupError):
            return False

    def close(self):
        """Ends the program if it still runs, waits for it, and ends the tmux server."""
        if self.running():
            os.kill(self.pid(), signal.SIGTERM)
            deadline = time.monotonic() + 5
            while self.running() and time.monotonic() < deadline:
                time.sleep(0.01)
            if self.running():
                os.kill(self.pid(), signal.SIGKILL)
        self.tmux("kill-server")


class Classroom:
    """Many copies of one program in one tmux server, one window each, as when one machine
    serves a room of learners. Window K's shell writes its program's pid to `pid.K`."""

    def __init__(self, folder, program, count, environment="TERM=xterm-256color LANG=C.UTF-8"):
        self.folder = folder
        self.count = count
        self.socket = f"quorvane-bench-{os.getpid()}-room"
        for k in range(count):
            inner = f"sh -c {shlex.quote(f'echo $$ > pid.{k}; exec {program} 2>/dev/null')}"
            command = f"cd {shlex.quote(folder)} && exec env {environment} sh -c {shlex.quote(inner)}"
            if k == 0:
                self.tmux("new-session", "-d", "-x", "80", "-y", "24", command)
            else:
                self.tmux("new-window", "-d", "-t", f"={self.session()}:", command)

    def session(self):
        return self.tmux("display-message", "-p", "#{session_name}").strip()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              capture_output=True, text=True).stdout

    def keys(self, k, *names):
        self.tmux("send-keys", "-t", f":{k}", *names)

    def wait_for(self, k, text, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if text in self.tmux("capture-pane", "-p", "-t", f":{k}"):
                return
            time.sleep(0.01)
        raise RuntimeError(f"window {k}: waited {seconds} s for {text!r}")

    def pids(self):
        pids = []
        for k in range(self.count):
            with open(os.path.join(self.folder, f"pid.{k}")) as f:
                pids.append(int(f.read()))
        return pids

    def close(self):
        """Ends every program, waits for them, and ends the tmux server."""
        pids = self.pids() if all(os.path.exists(os.path.join(self.folder, f"pid.{k}"))
                                  for k in range(self.count)) else []
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") for p in pids):
            time.sleep(0.05)
        self.tmux("kill-server")
