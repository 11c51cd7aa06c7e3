"""A new site project from a scan of 16 simulated starters at 19200 baud with
real character times (--wire-timing), in the real program.

The technician presses "New site project from the scan" with addresses 1..16;
the program scans (identification), then reads every setting and the
identity of each starter in block reads. Printed: the scan, the reading of
the starters (between the page's performance marks site-scan-read-start and
-end) and the whole from the click to the project on screen, beside the
line's minimum for the reading: each request of 8 characters and reply of
5 + 2 per register at 11 bits a character, with the 3.5-character silence
after each frame the protocol requires, and separately the session's own
10 ms pause before a request to the device it has just asked: the most the
reads could need (one per read) and what they did need, counted in the
program's own bus log (reads of the same starter back to back).

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 bench/site_scan.py [build]
"""
import json
import os
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))
from site_line import (BAUD, BITS_PER_CHARACTER, SAME_DEVICE_PAUSE_MS, STARTERS, TARGET_RATIO,  # noqa: E402
                       bus_log)

MAX_RUN = 120


def register_length(register):
    return 2 if register.get("format") == "FLOAT" else register.get("length", 1)


def runs(registers):
    """Register counts of the block reads the page makes (as registerRuns)."""
    counts, end = [], None
    for r in sorted(registers, key=lambda r: r["register"]):
        length = register_length(r)
        if counts and end == r["register"] and counts[-1] + length <= MAX_RUN:
            counts[-1] += length
        else:
            counts.append(length)
        end = r["register"] + length
    return counts


def reading_minimum(models):
    """(wire ms, pause ms, requests) of reading settings and identity of |models|."""
    characters, requests = 0.0, 0
    for model in models:
        profile = json.loads((REPO / "webapp" / "profiles" / f"{model}.json").read_text())
        settings = [r for r in profile["registers"] if r.get("kind") == "setting"]
        for count in runs(settings) + runs(profile.get("deviceInfo", [])):
            characters += 8 + 5 + 2 * count + 2 * 3.5
            requests += 1
    return characters * BITS_PER_CHARACTER * 1000 / BAUD, requests * SAME_DEVICE_PAUSE_MS, requests


def repeated_reads(records, start_seq):
    """Block reads (function 4) from |start_seq| on that asked the starter
    of the read just before them: each cost the session's pause."""
    reads = [r["slave"] for r in records if r["seq"] >= start_seq and r["function"] == 4]
    return sum(1 for before, after in zip(reads, reads[1:]) if before == after)


def main():
    if len(sys.argv) > 1:
        os.environ["TOLVASTRA_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait

    from dashboard_poll import program_session
    from journey_pages import css, start_page, type_into
    from sim_fixture import Simulator

    models = ["VSX-30" if a % 2 else "VSM-12" for a in range(1, STARTERS + 1)]
    devices = [f"--device={a}:{12345 if a % 2 else 4660}" for a in range(1, STARTERS + 1)]
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        sim = Simulator(["--no-tcp", "--wire-timing", *devices], root / "sim.log")
        try:
            with program_session(root) as driver:
                start_page(driver)
                css(driver, "#tab-serial").click()
                type_into(driver, "#serial-port", sim.serial_path)
                Select(css(driver, "#serial-baud")).select_by_value(str(BAUD))
                type_into(driver, "#serial-max", str(STARTERS))
                type_into(driver, "#serial-timeout", "50")
                begin = time.monotonic()
                css(driver, "#pane-serial [data-site-scan]").click()
                WebDriverWait(driver, 120, poll_frequency=0.05).until(lambda d: "site.html" in d.current_url)
                before_reading = max((r["seq"] for r in bus_log(driver)), default=0) + 1
                WebDriverWait(driver, 120, poll_frequency=0.05).until(
                    lambda d: "site.html" in d.current_url and len(d.find_elements(
                        By.CSS_SELECTOR, "#site-devices-body tr")) == STARTERS)
                whole = (time.monotonic() - begin) * 1000
                start, end = driver.execute_script(
                    "const m = (n) => performance.getEntriesByName(n)[0].startTime;"
                    "return [m('site-scan-read-start'), m('site-scan-read-end')]")
                reading = end - start
                wire, pauses, requests = reading_minimum(models)
                print(f"new site project from a scan of {STARTERS} starters ({BAUD} 8E1, wire timing):")
                print(f"  click to project on screen  {whole:.0f} ms (scan, page change, reading)")
                print(f"  reading settings + identity {reading:.0f} ms in {requests} block reads")
                print(f"  line minimum                {wire:.0f} ms (frames and 3.5-character "
                      f"silences) + {pauses} ms of the session's {SAME_DEVICE_PAUSE_MS} ms pauses")
                needed = repeated_reads(bus_log(driver), before_reading) * SAME_DEVICE_PAUSE_MS
                print(f"  pauses the reads needed     {needed} ms (a read asking the starter just asked)")
                print(f"  ratio {reading / (wire + pauses):.2f} to minimum + every pause")
                ratio = reading / (wire + needed)
                print(f"  ratio {ratio:.2f} to minimum + pauses needed  target <= {TARGET_RATIO}x: "
                      f"{'ok' if ratio <= TARGET_RATIO else 'MISSED'}")
        finally:
            sim.stop()


if __name__ == "__main__":
    main()
