"""Memory of a big answer: the peak extra memory over all of the program's
processes while a page gets a 1,000,000-row ExecuteSelectQuery answer, beside
the answer's own size.

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 bench/big_answer_memory.py [build-folder] [rows] [--parse]

The page fills the connection history (the rows of bench_select_json), the
program sits idle for a moment, and the proportional set size (smaps_rollup)
of brellwick and every process below it is summed about every 10 ms from
just before the request until a second after the page's callback has taken
the answer; the figure is the highest sum less the sum before the request.
The page keeps the answer (its one copy is part of the figure) and reads
nothing of it but its length, so the engine does not flatten it meanwhile.
PSS divides shared pages among the processes mapping them, so a memory file
mapped on both sides counts once; one in transit on the socket, mapped by
nobody, is not seen, which only lowers the figure. Run with no other WebKit
program, as PSS divides the shared libraries too.
"""
import os
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from host_bench import FILL_HISTORY, find_build, memory_kib, webdriver_session  # noqa: E402
from proc_tree import descendants, process_name  # noqa: E402

ROWS = 1_000_000
TARGET_RATIO = 1.5
SAMPLE_SECONDS = 0.01

FILL = """
const done = arguments[arguments.length - 1];
window.cefQuery({request: 'ExecuteQuery:' + JSON.stringify({query: arguments[0]}),
                 onSuccess: () => done('ok'), onFailure: (code, text) => done(text)});
"""

SELECT = """
const done = arguments[arguments.length - 1];
window.cefQuery({request: 'ExecuteSelectQuery:{"query":"SELECT * FROM connections"}',
                 onSuccess: (text) => {
                   window.bigAnswer = text;
                   if (arguments[0]) window.bigRows = JSON.parse(text).results.length;
                   done(text.length);
                 },
                 onFailure: (code, text) => done(text)});
"""


def program_pids():
    """brellwick and everything below it (its web and network processes)."""
    for pid in descendants(os.getpid()):
        if process_name(pid) == "brellwick":
            return descendants(pid)
    raise RuntimeError("brellwick is not running")


class PeakSampler:
    """Sums the PSS of the program's processes until stopped: the highest sum
    and each process's highest PSS, in KiB."""

    def __init__(self):
        self.peak = 0
        self.per_process = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run)

    def _run(self):
        while not self._stop.is_set():
            total = 0
            for pid in program_pids():
                pss = memory_kib(pid)[0]
                total += pss
                name = f"{process_name(pid)} {pid}"
                self.per_process[name] = max(self.per_process.get(name, 0), pss)
            self.peak = max(self.peak, total)
            time.sleep(SAMPLE_SECONDS)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def total_pss():
    return sum(memory_kib(pid)[0] for pid in program_pids())


def main():
    parse = "--parse" in sys.argv
    argv = [a for a in sys.argv if a != "--parse"]
    build = find_build(argv)
    rows = int(argv[2]) if len(argv) > 2 else ROWS
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run under xvfb-run -a")
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory(prefix="big-answer-") as root:
        with webdriver_session(build, Path(root)) as (session, _data):
            filled = session.execute_async_script(FILL, FILL_HISTORY.replace("{last}",
                                                                             str(rows - 1)))
            if filled != "ok":
                sys.exit("filling the history failed: " + str(filled))
            time.sleep(2)
            before = {f"{process_name(p)} {p}": memory_kib(p)[0] for p in program_pids()}
            baseline = sum(before.values())
            with PeakSampler() as sampler:
                length = session.execute_async_script(SELECT, parse)
                time.sleep(1)
            if not isinstance(length, int):
                sys.exit("the select failed: " + str(length))
    answer_mib = length / 2**20
    extra_mib = (sampler.peak - baseline) / 1024
    ratio = extra_mib / answer_mib
    verdict = f"target <= {TARGET_RATIO}x: " + ("ok" if ratio <= TARGET_RATIO else "MISSED")
    if parse:
        verdict = "(includes the rows JSON.parse made in the page: not against the target)"
    print(f"big answer, ExecuteSelectQuery of {rows} rows: {answer_mib:.0f} MiB "
          f"({length} chars, all ASCII)")
    print(f"  PSS of all processes: {baseline / 1024:.0f} MiB before, peak "
          f"{sampler.peak / 1024:.0f} MiB; peak extra {extra_mib:.0f} MiB = {ratio:.2f}x the "
          f"answer  {verdict}")
    for name, peak in sorted(sampler.per_process.items()):
        print(f"  {name:28s} before {before.get(name, 0) / 1024:6.0f} MiB  "
              f"peak {peak / 1024:6.0f} MiB")


if __name__ == "__main__":
    main()
