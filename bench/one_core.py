"""What the volume benchmarks share: a command's time and peak memory, on one core."""
import subprocess


def measure(command, status_ignored=False):
    """Seconds and peak kilobytes of `command` on core 0, its output dropped. A command whose
    status is ignored may fail (a table the importer refuses still took its time)."""
    if status_ignored:
        command = f"{command} > /dev/null 2>&1; true"
    else:
        command = f"{command} > /dev/null"
    out = subprocess.run(["/usr/bin/time", "-f", "%e %M", "taskset", "-c", "0", "sh", "-c",
                          command], stderr=subprocess.PIPE, text=True, check=True)
    seconds, kilobytes = out.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kilobytes)
