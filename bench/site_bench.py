"""The line overview in the real program, against 16 simulated starters at
19200 baud with real character times (--wire-timing): the cycle time the
page measures (one overview read of every starter, in turn) beside the
line's minimum for the frames the bus log shows (each frame's characters at
11 bits, start, 8 data, parity, stop, plus the 3.5-character silence that
ends it; no pause is due, as no two reads in a row go to the same starter),
the gap the bus stays idle between two reads, and how late 20 ms timers fire
on the page meanwhile (a task of more than 50 ms would show as more than 50
ms of lateness), beside the same page idle before, which shows the
machine's own share. A new project from a scan is timed by site_scan.py.

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 bench/site_bench.py [build]
"""
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))
from site_line import (BAUD, BITS_PER_CHARACTER, SAME_DEVICE_PAUSE_MS, STARTERS, TARGET_RATIO,  # noqa: E402
                       bus_log)

SAMPLE_SECONDS = 12
OVERVIEW_BLOCKS = (256, 100)  # first register of the overview read of a VSX-30, a VSM-12

LAGS = """
clearInterval(window.__lagTimer);
window.__lags = [];
let last = performance.now();
window.__lagTimer = setInterval(() => { const now = performance.now(); window.__lags.push(now - last - 20); last = now; }, 20);"""

RECORD = """
window.__cycles = [];
new MutationObserver(() => window.__cycles.push(Number(document.getElementById('cycle-time').dataset.ms)))
  .observe(document.getElementById('cycle-time'), {childList: true, characterData: true, subtree: true});""" + LAGS

def frame_ms(hex_text):
    characters = len(hex_text.replace(" ", "")) / 2 if hex_text else 0
    return (characters + 3.5) * BITS_PER_CHARACTER * 1000 / BAUD if characters else 0.0


def wire_and_pauses(records):
    """(wire ms, pause ms) of |records| in the order sent."""
    wire = sum(frame_ms(r["request"]) + frame_ms(r.get("reply") or "") for r in records)
    same = sum(1 for a, b in zip(records, records[1:]) if a["slave"] == b["slave"])
    return wire, same * SAME_DEVICE_PAUSE_MS


def verdict(ratio):
    return "ok" if ratio <= TARGET_RATIO else "MISSED"


def summary(values):
    values = sorted(values)
    return f"n={len(values)} median={statistics.median(values):.0f} ms max={values[-1]:.0f} ms"


def main():
    if len(sys.argv) > 1:
        os.environ["TOLVASTRA_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())
    from selenium.webdriver.common.by import By

    from dashboard_poll import program_session
    from journey_pages import start_page
    from sim_fixture import Simulator
    from site_project import SIM_MODELS, connect_line, open_project, project_text

    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        options = ["--no-tcp", "--wire-timing"]
        for address, model in SIM_MODELS.items():
            options += ["--device", f"{address},profile={model}"]
        sim = Simulator(options, root / "sim.log")
        try:
            with program_session(root) as driver:
                start_page(driver)
                driver.execute_script(LAGS)
                time.sleep(3)  # the idle page's timers, as a baseline of the machine's own lateness
                idle = driver.execute_script("return window.__lags")
                path = root / "bench.tvsite"
                path.write_text(project_text(sim.serial_path, models=SIM_MODELS, edited=None))
                open_project(driver, path)
                driver.get("vokra://webapp/line.html")
                connect_line(driver)
                driver.execute_script(RECORD)
                time.sleep(SAMPLE_SECONDS)  # a measuring window, not a synchronisation
                cycles, lags = driver.execute_script("return [window.__cycles, window.__lags]")
                cycles = cycles[1:]  # the first may have begun before the observer
                all_polls = [r for r in bus_log(driver) if r["function"] == 4 and r["address"] in OVERVIEW_BLOCKS]
                polls = all_polls[-STARTERS:]
                # A record's time is when its request ended: the next one began
                # its round trip before its own time.
                gaps = [(b["time"] - b["us"] / 1000) - a["time"] for a, b in zip(all_polls, all_polls[1:])]
                wire, pauses = wire_and_pauses(polls)
                reference = wire + pauses
                median = statistics.median(cycles)
                print(f"line overview of {STARTERS} starters ({BAUD} 8E1, wire timing), one cycle as the page "
                      "measures it:")
                print(f"  cycle           {summary(cycles)}")
                print(f"  reference       {reference:.0f} ms (wire {wire:.0f} ms of {len(polls)} requests + "
                      f"{pauses:.0f} ms pauses)")
                print(f"  ratio {median / reference:.2f}  target <= {TARGET_RATIO}x: {verdict(median / reference)}")
                print(f"  gap on the bus between one reply and the next request: {summary([max(0.0, g) for g in gaps])}")
                print(f"  20 ms timer lateness on the page: {summary([max(0.0, v) for v in lags])} "
                      f"(no task over 50 ms: {'ok' if max(lags) <= 50 else 'MISSED'}); the idle page before: "
                      f"{summary([max(0.0, v) for v in idle])}")
                assert driver.find_elements(By.CSS_SELECTOR, "#line-rows tr")
        finally:
            sim.stop()


if __name__ == "__main__":
    main()
