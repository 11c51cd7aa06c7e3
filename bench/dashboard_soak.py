"""Dashboard soak: the memory of the real program while its dashboard polls a
simulated starter for a long time, the window shown and focused.

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 bench/dashboard_soak.py \
        [build] [--quick | --minutes N] [--webapp folder]

brellwick --automation opens the dashboard of a VSX-30 on the simulator's
serial line; its window is given the input focus, and the page is asked
whether it has it. Every SAMPLE_SECONDS the proportional set size
(smaps_rollup) of brellwick and every process below it (WebKitWebProcess,
WebKitNetworkProcess...) is summed. Printed: PSS at the start, at 2 and 5
minutes and at the end, and the growth after the chart's window (5 minutes
of samples) is full, per hour, from a least-squares line through the samples
taken from then on; beside them the private dirty memory, which does not
depend on other programs, and each process's share at the start and the end.

PSS divides shared libraries among every program using them: the figures
only hold with no other WebKit program running. The bench lists every
WebKit process that is not its own, at the start and at the end.

30 minutes by default; --quick runs 10. --webapp measures another copy of the web application (e.g. an older one)
with the build given.
"""
import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from host_bench import memory_kib  # noqa: E402
from proc_tree import descendants, process_name  # noqa: E402

SAMPLE_SECONDS = 10
CHART_FULL_MINUTES = 5  # the dashboard chart keeps 5 minutes of samples
MARKS_MINUTES = (2, 5)
TARGET_END_OVER_MINUTE_2_MIB = 20
TARGET_GROWTH_MIB_PER_HOUR = 20
MIB = 1024


def program_memory_kib(driver_pid):
    """{name: (PSS, private dirty)} in KiB of everything the WebDriver started
    (brellwick and its engine processes), without the WebDriver itself."""
    found = {}
    for pid in descendants(driver_pid)[1:]:
        pss, _, dirty = memory_kib(pid)
        name = f"{process_name(pid)} {pid}"
        found[name] = (pss, dirty)
    return found


def summed(memory, column):
    return sum(values[column] for values in memory.values())


def foreign_webkit_processes(driver_pid):
    """'pid name' of every WebKit process that is not below |driver_pid|."""
    own = set(descendants(driver_pid))
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit() and int(entry.name) not in own:
            name = process_name(int(entry.name))
            if name.startswith("WebKit"):
                found.append(f"{entry.name} {name}")
    return found


def focus_program_window(driver):
    """Gives the program's window the input focus; True when the page then
    says it has it."""
    from x11_windows import focus_window, window_ids_named

    for window_id in window_ids_named(driver.title):
        focus_window(window_id)
    time.sleep(0.5)  # the focus event reaches the page through the engine
    return driver.execute_script("return document.hasFocus()")


def slope_per_hour(samples):
    """Least-squares slope in KiB/hour of [(seconds, KiB)]; None for fewer
    than two samples."""
    if len(samples) < 2:
        return None
    n = len(samples)
    mean_t = sum(t for t, _ in samples) / n
    mean_v = sum(v for _, v in samples) / n
    spread = sum((t - mean_t) ** 2 for t, _ in samples)
    if spread == 0:
        return None
    return sum((t - mean_t) * (v - mean_v) for t, v in samples) / spread * 3600


def pss_at(samples, minute):
    """The first sample at or after |minute|; the last one when none is."""
    return next((v for t, v in samples if t >= minute * 60), samples[-1][1])


def report(memory, minutes, foreign_start, foreign_end, focused):
    samples = [(t, summed(m, 0)) for t, m in memory]
    dirty = [(t, summed(m, 1)) for t, m in memory]
    start, end = samples[0][1], samples[-1][1]
    at2 = pss_at(samples, 2)
    print(f"dashboard soak, {minutes} min, window shown, page focused: {focused}")
    print("  (private dirty beside PSS: the processes' own memory, whatever else runs)")
    print(f"  PSS start    {start / MIB:7.1f} MiB   private dirty {dirty[0][1] / MIB:7.1f} MiB")
    for mark in MARKS_MINUTES:
        print(f"  PSS {mark} min    {pss_at(samples, mark) / MIB:7.1f} MiB   "
              f"private dirty {pss_at(dirty, mark) / MIB:7.1f} MiB")
    print(f"  PSS end      {end / MIB:7.1f} MiB   private dirty {dirty[-1][1] / MIB:7.1f} MiB"
          f"  ({samples[-1][0] / 60:.1f} min)")
    for name, (pss, own) in sorted(memory[-1][1].items()):
        first = memory[0][1].get(name, (0, 0))
        print(f"    {name:28s} PSS {first[0] / MIB:6.1f} -> {pss / MIB:6.1f} MiB, private dirty "
              f"{first[1] / MIB:6.1f} -> {own / MIB:6.1f} MiB")
    limit = at2 + TARGET_END_OVER_MINUTE_2_MIB * MIB
    print(f"  end <= minute 2 + {TARGET_END_OVER_MINUTE_2_MIB} MiB ({limit / MIB:.1f} MiB): "
          f"{'ok' if end <= limit else 'MISSED'}")
    slope = slope_per_hour([s for s in samples if s[0] >= CHART_FULL_MINUTES * 60])
    own_slope = slope_per_hour([s for s in dirty if s[0] >= CHART_FULL_MINUTES * 60])
    if slope is None:
        print("  growth after the chart window is full: too short a run to tell")
    else:
        ok = slope / MIB <= TARGET_GROWTH_MIB_PER_HOUR
        print(f"  growth after the chart window is full ({CHART_FULL_MINUTES} min on): "
              f"{slope / MIB:+.1f} MiB/hour  target <= {TARGET_GROWTH_MIB_PER_HOUR}: "
              f"{'ok' if ok else 'MISSED'}; private dirty {own_slope / MIB:+.1f} MiB/hour")
    print("  PSS each minute: " + " ".join(
        f"{pss_at(samples, m) / MIB:.0f}" for m in range(0, int(samples[-1][0] // 60) + 1)))
    for when, foreign in (("start", foreign_start), ("end", foreign_end)):
        print(f"  other WebKit processes at the {when}: {', '.join(foreign) or 'none'}")


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--minutes", type=float, default=30, help="the full soak: 30 minutes")
    parser.add_argument("--quick", action="store_const", const=10, dest="minutes",
                        help="the quick soak: 10 minutes")
    parser.add_argument("--webapp", default=str(REPO / "webapp"))
    return parser.parse_args()


def main():
    args = arguments()
    os.environ["TOLVASTRA_BUILD_DIR"] = str(Path(args.build).resolve())
    from conftest import brellwick_binary, webdriver_session
    from journey_pages import connect_serial, start_page
    from sim_fixture import Simulator

    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        work = root / "work"
        work.mkdir()
        (work / "webapp").symlink_to(Path(args.webapp).resolve(), target_is_directory=True)
        sim = Simulator(["--no-tcp"], root / "sim.log")
        try:
            with webdriver_session(brellwick_binary(), work, root, root / "webdriver.log") as driver:
                start_page(driver)
                connect_serial(driver, sim.serial_path, 3)
                focused = focus_program_window(driver)
                foreign_start = foreign_webkit_processes(driver.driver_pid)
                begin = time.monotonic()
                samples = []
                while True:
                    elapsed = time.monotonic() - begin
                    samples.append((elapsed, program_memory_kib(driver.driver_pid)))
                    if elapsed >= args.minutes * 60:
                        break
                    time.sleep(SAMPLE_SECONDS)  # the sampling pace
                polled = driver.execute_script(
                    "return document.getElementById('poll-info').textContent")
                foreign_end = foreign_webkit_processes(driver.driver_pid)
                report(samples, args.minutes, foreign_start, foreign_end, focused)
                print(f"  last note on the dashboard: {polled}")
        finally:
            sim.stop()


if __name__ == "__main__":
    main()
