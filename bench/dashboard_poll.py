"""Dashboard polling and page responsiveness in the real program, against the
simulator at 19200 baud with real character times (--wire-timing).

1. Opens the dashboard of a VSX-30 (all its live values) and times every
   read cycle from the page: a cycle begins when the page sends its first
   read request (DeviceReadMultipleValues or DeviceReadValuesSafe, seen
   through a wrapper around
   window.cefQuery) and ends when the page rewrites the "Updated" note after
   the last value (seen with a MutationObserver). The period is the time
   between the starts of two cycles. The reference is the line's minimum for
   the fewest frames that cover the values (one read per run of adjacent
   registers): their characters at 11 bits, the 3.5-character silence after
   each frame and the 10 ms pause the session makes before every request to
   the same device. The minimum of one request per value is printed beside
   it.
2. Starts a manual scan of addresses 1..20 from the start page and, while it
   runs, measures how late 20 ms timers fire (event-loop lag) and how long a
   WebDriver round trip into the page takes.

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 bench/dashboard_poll.py [build]
"""
import contextlib
import json
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

SAMPLE_SECONDS = 15
SCAN_LAST_ADDRESS = 20

BAUD = 19200
BITS_PER_CHARACTER = 11  # start, 8 data, parity, stop
SAME_DEVICE_PAUSE_MS = 10
TARGET_CYCLE_RATIO = 1.2

# The host's window.cefQuery is configurable, so the page's reads can be
# seen going out; a cycle's end is what the page shows: every cycle rewrites
# #poll-info after the last value.
RECORD_CYCLES = """
window.__reads = [];
window.__renders = [];
const hostQuery = window.cefQuery;
Object.defineProperty(window, 'cefQuery', {configurable: true, value: function (query) {
  if (/^DeviceRead(ValuesSafe|MultipleValues)/.test(String(query.request))) window.__reads.push(performance.now());
  return hostQuery(query);
}});
new MutationObserver(() => window.__renders.push(performance.now()))
  .observe(document.getElementById('poll-info'), {childList: true, characterData: true, subtree: true});"""

MEASURE_LAG = """
window.__lags = [];
let last = performance.now();
window.__lagTimer = setInterval(() => {
  const now = performance.now();
  window.__lags.push(now - last - 20);
  last = now;
}, 20);"""


def live_runs(model):
    """Word counts of the runs of adjacent live registers of |model|, and
    the number of live values."""
    profile = json.loads((REPO / "webapp" / "profiles" / f"{model}.json").read_text())
    live = [r for r in profile["registers"] if r.get("kind") == "live"]
    spans = sorted((int(str(r["register"]), 0),
                    2 if r.get("format") == "FLOAT" else int(r.get("length", 1))) for r in live)
    runs = []
    for address, length in spans:
        if runs and runs[-1][0] + runs[-1][1] == address:
            runs[-1][1] += length
        else:
            runs.append([address, length])
    return [count for _, count in runs], [length for _, length in spans]


def line_minimum_ms(reads):
    """(wire ms, pause ms) of one read request per entry of |reads| (its
    word count): a request of 8 characters and a reply of 5 + 2 per word, a
    3.5-character silence after each frame, and the pause between two
    requests to the device (the first of a cycle comes long after the last)."""
    characters = sum(8 + 5 + 2 * words + 2 * 3.5 for words in reads)
    return (characters * BITS_PER_CHARACTER * 1000 / BAUD,
            SAME_DEVICE_PAUSE_MS * max(0, len(reads) - 1))


def read_cycles(reads, renders):
    """(start, end) of every complete cycle: from its first read request to
    the first render after it."""
    cycles, r = [], 0
    for end in renders:
        starts = [t for t in reads if t < end]
        if r < len(starts):
            cycles.append((starts[r], end))
        r = len(starts)
    return cycles


def summary(values):
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(len(values) * 0.95))]
    return (f"n={len(values)} median={statistics.median(values):.0f} ms "
            f"p95={p95:.0f} ms max={values[-1]:.0f} ms")


@contextlib.contextmanager
def program_session(root):
    """A WebDriver session on brellwick --automation showing the repository's
    web application, with its user folders under |root|."""
    from conftest import brellwick_binary, webdriver_session

    work = root / "work"
    work.mkdir()
    (work / "webapp").symlink_to(REPO / "webapp", target_is_directory=True)
    with webdriver_session(brellwick_binary(), work, root, root / "webdriver.log") as session:
        yield session


def main():
    if len(sys.argv) > 1:
        os.environ["TOLVASTRA_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())
    from selenium.webdriver.support.ui import WebDriverWait

    from journey_pages import connect_serial, css, start_page, type_into
    from sim_fixture import Simulator

    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        sim = Simulator(["--no-tcp", "--wire-timing"], root / "sim.log")
        try:
            with program_session(root) as driver:
                start_page(driver)
                connect_serial(driver, sim.serial_path, 3)
                driver.execute_script(RECORD_CYCLES)
                time.sleep(SAMPLE_SECONDS)  # a measuring window, not a synchronisation
                reads, renders = driver.execute_script(
                    "return [window.__reads, window.__renders]")
                cycles = read_cycles(reads, renders)[1:]  # the first may have begun unseen
                durations = [end - start for start, end in cycles]
                periods = [b[0] - a[0] for a, b in zip(cycles, cycles[1:])]
                model = driver.execute_script(
                    "return document.querySelector('#device-list button .model').textContent")
                runs, values = live_runs(model)
                wire, pauses = line_minimum_ms(runs)
                reference = wire + pauses
                single_wire, single_pauses = line_minimum_ms(values)
                median = statistics.median(durations)
                ratio = median / reference
                print(f"dashboard read cycle ({len(values)} live values of a {model} in "
                      f"{len(runs)} blocks, {BAUD} 8E1, wire timing), first request to the last "
                      "value on screen:")
                print(f"  cycle duration  {summary(durations)}")
                print(f"  reference       {reference:.0f} ms (fewest frames: line minimum "
                      f"{wire:.0f} ms + {pauses} ms of {SAME_DEVICE_PAUSE_MS} ms pauses)")
                print(f"  one request per value would need {single_wire + single_pauses:.0f} ms "
                      f"(line minimum {single_wire:.0f} ms + {single_pauses} ms of pauses)")
                print(f"  ratio {ratio:.2f}  target <= {TARGET_CYCLE_RATIO}x: "
                      f"{'ok' if ratio <= TARGET_CYCLE_RATIO else 'MISSED'}")
                print(f"  cycle period    {summary(periods)} (poll period 1000 ms, counted "
                      "from the start of each read)")

                css(driver, "#back-link").click()
                start_page(driver)
                driver.execute_script(MEASURE_LAG)
                type_into(driver, "#serial-min", "1")
                css(driver, "#tab-serial").click()
                type_into(driver, "#serial-port", sim.serial_path)
                type_into(driver, "#serial-max", str(SCAN_LAST_ADDRESS))
                type_into(driver, "#serial-timeout", "100")
                begin = time.monotonic()
                css(driver, "#pane-serial button[type=submit]").click()
                round_trips, lags = [], []
                while "device.html" not in driver.current_url:
                    t0 = time.monotonic()
                    try:
                        seen = driver.execute_script("return window.__lags && window.__lags.slice()")
                    except Exception:
                        break  # the page is navigating to the devices
                    if seen is None:
                        break
                    round_trips.append((time.monotonic() - t0) * 1000)
                    lags = seen
                    time.sleep(0.05)  # sampling pace
                scan_seconds = time.monotonic() - begin
                WebDriverWait(driver, 60).until(lambda d: "device.html" in d.current_url)
                print(f"page during a scan of 1..{SCAN_LAST_ADDRESS} ({scan_seconds:.1f} s):")
                print(f"  WebDriver round trip  {summary(round_trips)}")
                print(f"  20 ms timer lateness  {summary([max(0.0, v) for v in lags])}")
        finally:
            sim.stop()


if __name__ == "__main__":
    main()
