"""Site project figures in the real program, against 16 simulated starters
at 19200 baud with real character times (--wire-timing), each beside the
physical reference of the requests it needed:

1. Line overview: the cycle time the page measures (one overview read of
   every starter, in turn) beside the line's minimum for the same frames,
   and how late 20 ms timers fire on the page meanwhile (a task of more than
   50 ms would show as more than 50 ms of lateness).
2. New project from a scan: connecting the line (a scan of addresses 1..16)
   then reading every setting and the identity of each starter (the sync
   page's reading), beside the wire time of the frames the bus log shows
   plus the pauses the session makes: the scan's pause after each address
   (the time-out) and 10 ms before a request to the same starter again.

The wire time of a frame is its characters at 11 bits (start, 8 data,
parity, stop) plus the 3.5-character silence that ends it.

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 bench/site_bench.py [build]
"""
import json
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))

BAUD = 19200
BITS_PER_CHARACTER = 11
SAME_DEVICE_PAUSE_MS = 10
SCAN_TIMEOUT_MS = 100
TARGET_RATIO = 1.2
SAMPLE_SECONDS = 12
OVERVIEW_BLOCKS = (256, 100)  # first register of the overview read of a VSX-30, a VSM-12

RECORD = """
window.__cycles = [];
new MutationObserver(() => window.__cycles.push(Number(document.getElementById('cycle-time').dataset.ms)))
  .observe(document.getElementById('cycle-time'), {childList: true, characterData: true, subtree: true});
window.__lags = [];
let last = performance.now();
setInterval(() => { const now = performance.now(); window.__lags.push(now - last - 20); last = now; }, 20);"""

LOG = """
const done = arguments[arguments.length - 1];
window.cefQuery({request: 'BusLogRead:' + JSON.stringify({after: arguments[0], max: 20000}),
                 onSuccess: (t) => done(JSON.parse(t)), onFailure: (c, m) => done({error: m})});"""


def frame_ms(hex_text):
    characters = len(hex_text.replace(" ", "")) / 2 if hex_text else 0
    return (characters + 3.5) * BITS_PER_CHARACTER * 1000 / BAUD if characters else 0.0


def wire_and_pauses(records, scan_addresses=0):
    """(wire ms, pause ms) of |records| in the order sent."""
    wire = sum(frame_ms(r["request"]) + frame_ms(r.get("reply") or "") for r in records)
    same = sum(1 for a, b in zip(records, records[1:]) if a["slave"] == b["slave"])
    return wire, same * SAME_DEVICE_PAUSE_MS + scan_addresses * SCAN_TIMEOUT_MS


def bus_log(driver, after=0):
    answer = driver.execute_async_script(LOG, after)
    if "error" in answer:
        raise RuntimeError(answer["error"])
    return answer["records"]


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
    from journey_pages import css, start_page, wait_long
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
                path = root / "bench.tvsite"
                path.write_text(project_text(sim.serial_path, models=SIM_MODELS, edited=None,
                                             timeout_ms=SCAN_TIMEOUT_MS))
                open_project(driver, path)
                driver.get("vokra://webapp/line.html")
                wait_long(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "body[data-ready]"),
                          "the overview did not open", 30)
                seen = bus_log(driver)
                after = seen[-1]["seq"] if seen else 0
                began = time.monotonic()
                connect_line(driver)
                scan = [r for r in bus_log(driver, after) if r["address"] in (11, 4096) and r["function"] == 4]
                scan_s = time.monotonic() - began  # includes the first overview cycle

                driver.execute_script(RECORD)
                time.sleep(SAMPLE_SECONDS)  # a measuring window, not a synchronisation
                cycles, lags = driver.execute_script("return [window.__cycles, window.__lags]")
                cycles = cycles[1:]  # the first may have begun before the observer
                last = bus_log(driver)
                polls = [r for r in last if r["function"] == 4 and r["address"] not in (11, 4096)][-len(SIM_MODELS):]
                wire, pauses = wire_and_pauses(polls)
                reference = wire + pauses
                median = statistics.median(cycles)
                print(f"line overview of {len(SIM_MODELS)} starters ({BAUD} 8E1, wire timing), "
                      "one cycle as the page measures it:")
                print(f"  cycle           {summary(cycles)}")
                print(f"  reference       {reference:.0f} ms (wire {wire:.0f} ms of {len(polls)} "
                      f"requests + {pauses:.0f} ms pauses)")
                print(f"  ratio {median / reference:.2f}  target <= {TARGET_RATIO}x: {verdict(median / reference)}")
                print(f"  20 ms timer lateness on the page: {summary([max(0.0, v) for v in lags])} "
                      f"(target: no task over 50 ms: {'ok' if max(lags) <= 50 else 'MISSED'})")

                after = last[-1]["seq"]
                css(driver, "#sync-link").click()
                wait_long(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#sync-summary[data-read-ms]"),
                          "the sync page did not read the line", 120)
                read_ms = int(css(driver, "#sync-summary").get_attribute("data-read-ms"))
                # Everything after the overview but a last overview read still under way.
                reads = [r for r in bus_log(driver, after) if r["address"] not in OVERVIEW_BLOCKS]
                # The scan is timed from the page's side: its frames and pauses
                # against the time from the click to the first overview cycle
                # (one cycle and the history entry ride along).
                scan_wire, scan_pauses = wire_and_pauses(scan, scan_addresses=len(SIM_MODELS))
                read_wire, read_pauses = wire_and_pauses(reads)
                total = scan_s * 1000 - median + read_ms
                ref = scan_wire + scan_pauses + read_wire + read_pauses
                print(f"new project from a scan of {len(SIM_MODELS)} starters (identification, "
                      "every setting and the identity in block reads):")
                print(f"  scan 1..{len(SIM_MODELS)}    {scan_s * 1000 - median:.0f} ms (wire {scan_wire:.0f} ms of "
                      f"{len(scan)} requests + {scan_pauses:.0f} ms pauses after each address)")
                print(f"  reading         {read_ms} ms (wire {read_wire:.0f} ms of {len(reads)} requests + "
                      f"{read_pauses:.0f} ms pauses)")
                print(f"  total {total:.0f} ms, reference {ref:.0f} ms, ratio {total / ref:.2f}  "
                      f"target <= {TARGET_RATIO}x: {verdict(total / ref)}")
        finally:
            sim.stop()


if __name__ == "__main__":
    main()
