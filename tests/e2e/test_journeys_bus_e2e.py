"""A technician looks at the bus: the Bus view during a scan that finds
nothing shows its time-outs; after connecting it shows the dashboard's reads,
narrows them to the refused ones and exports them as CSV to Documents."""
import csv
import json

import pytest
from selenium.webdriver.support.ui import Select

from conftest_policies import documents_dir  # noqa: F401 (fixture)
from journey_pages import (connect_serial, css, open_device, register, screenshot, start_page,
                           type_into, wait_for_value, wait_until)
from sim_fixture import run_query, start_simulator  # noqa: F401 (fixture)


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def log_rows(driver):
    """[(direction, slave, function, outcome)] of the reply rows drawn in the log."""
    return [tuple(r) for r in driver.execute_script("""
        return [...document.querySelectorAll('#log-box .log-row:not([hidden])')]
          .filter(r => r.dataset.dir === 'rx')
          .map(r => [r.dataset.dir, r.children[2].textContent, r.children[3].textContent,
                     r.dataset.outcome]);""")]


def open_bus_view(driver, link="#bus-link"):
    css(driver, link).click()
    wait_until(driver, lambda d: "bus.html" in d.current_url, "the Bus view did not open")


def test_bus_view_shows_a_failing_scan_then_the_dashboard_reads_and_exports_them(
        documents_dir, brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)

    # Wrong parity: nobody answers, and the scan of 1..247 keeps going.
    css(driver, "#tab-serial").click()
    type_into(driver, "#serial-port", sim.serial_path)
    Select(css(driver, "#serial-baud")).select_by_value("19200")
    Select(css(driver, "#serial-parity")).select_by_value("N")
    type_into(driver, "#serial-max", "247")
    type_into(driver, "#serial-timeout", "50")
    css(driver, "#pane-serial button[type=submit]").click()
    # The scan's progress offers the Bus view while it runs.
    open_bus_view(driver, "#progress-bus")
    wait_until(driver, lambda d: len([r for r in log_rows(d) if r[3] == "timeout"]) >= 3,
               "the scan's time-outs are not shown")
    assert {r[2] for r in log_rows(driver)} == {"04"}
    wait_until(driver, lambda d: "8N1" in d.execute_script(
        "return document.querySelector('#log-box .log-row').title"), "the line is not named")

    # Connect properly; reads of one live value are refused by the starter.
    voltage = register("VSX-30", "line_voltage")
    css(driver, "a[href='connections.html']").click()
    wait_until(driver, lambda d: "connections.html" in d.current_url and d.execute_script(
        "return document.readyState === 'complete' && !!document.getElementById('welcome-dialog')"),
               "the start page did not open")
    start_page(driver)
    connect_serial(driver, sim.serial_path, 4)
    sim.set(1, voltage["register"], 401)
    wait_for_value(driver, "VSX-30", "line_voltage", 401, "the dashboard shows no values")
    assert sim.command(f"fault 1 exception {voltage['register']}") == "ok"
    wait_until(driver, lambda d: d.execute_script("""
        return [...document.querySelectorAll(
          '#live-values .value-card.failed .name, #live-values .value-card.stale .name')]
          .some(n => n.textContent === arguments[0]);""", voltage["name"]),
               "the refused value is not shown as not current")
    open_bus_view(driver)
    wait_until(driver, lambda d: any(r[3] == "ok" and r[1] == "1" for r in log_rows(d)),
               "the dashboard's reads are not shown")
    # The view reads the device's live values while open; counting and
    # exporting below need a log that stands still.
    css(driver, "#live-poll").click()

    # Only the refused reads of the first starter (the scan's identification
    # of the second one is refused at one of its two ID registers, as designed).
    Select(css(driver, "#filter-outcome")).select_by_value("exception")
    Select(css(driver, "#filter-slave")).select_by_value("1")
    wait_until(driver, lambda d: log_rows(d) and all(r[3] == "exception" and r[1] == "1"
                                                     for r in log_rows(d)),
               "the filters leave other outcomes or slaves")
    counted = css(driver, "#log-count").text
    shown = int(counted.split()[0])
    assert shown > 0
    # Only the rows in view are drawn, however long the log.
    assert driver.execute_script("return document.querySelectorAll('#log-box .log-row').length") < 80

    css(driver, "#log-export").click()
    files = wait_until(driver, lambda d: [p for p in documents_dir.glob("bus-log-*.csv")
                                          if p.stat().st_size > 0],
                       "the CSV did not land in Documents")
    with files[0].open(newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == shown
    for row in rows:
        assert row["outcome"] == "exception" and row["slave"] == "1"
        # The dashboard's read of the voltage, or the device list's read of
        # each starter's live state, whose block holds it.
        first, count = int(row["address"]), int(row["count"])
        assert first <= int(voltage["register"]) < first + count and row["function"] == "4", row
        assert row["exception"].startswith("4 ")
        assert row["request"].startswith("01 04 ") and row["reply"].startswith("01 84 04 ")
        float(row["round_trip_ms"])

    # The register tool beside the log, for the documentation's picture.
    assert sim.command("clear") == "ok"
    Select(css(driver, "#filter-outcome")).select_by_value("")
    Select(css(driver, "#filter-slave")).select_by_value("")
    type_into(driver, "#tool-address", "768")
    type_into(driver, "#tool-count", "6")
    Select(css(driver, "#tool-function")).select_by_value("3")
    css(driver, "#tool-read").click()
    wait_until(driver, lambda d: d.execute_script(
        "return document.querySelectorAll('#tool-body tr').length") == 6, "the registers were not read")
    first = driver.execute_script(
        "return [...document.querySelector('#tool-body tr').children].map(c => c.textContent)")
    assert first[:2] == ["768", str(sim.get(1, 768))]
    screenshot(driver, "bus")


def logged_requests(driver, after):
    """[(seq, slave)] of the host's log records after |after|."""
    answer = run_query(driver, f'BusLogRead:{{"after":{after},"max":5000}}')
    assert answer[0] == "ok", answer
    return [(r["seq"], r["slave"]) for r in json.loads(answer[1])["records"]]


def shown_request_count(driver):
    return driver.execute_script(
        "return Number((document.querySelector('#log-count').textContent.match(/\\d+/) || [0])[0])")


def test_bus_view_shows_live_traffic_and_leads_back_to_the_device_on_the_same_connection(
        brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 4)
    open_device(driver, "3")
    wait_until(driver, lambda d: d.execute_script(
        "return document.querySelectorAll('#live-values .value-card:not(.failed)').length > 3"),
        "no live values")
    open_bus_view(driver)

    # The log keeps growing while the view is shown: the device's live values
    # go on being read.
    wait_until(driver, lambda d: shown_request_count(d) > 0, "the log is empty")
    before = shown_request_count(driver)
    wait_until(driver, lambda d: shown_request_count(d) >= before + 3, "the log stopped growing")
    assert css(driver, "#live-poll").is_selected()

    # The register tool's defaults read registers the device has, at once.
    assert css(driver, "#tool-slave").get_property("value") == "3"
    css(driver, "#tool-read").click()
    wait_until(driver, lambda d: d.execute_script(
        "return document.querySelectorAll('#tool-body tr').length") > 0,
        "the default read did not answer")
    assert driver.execute_script(
        "const s = document.getElementById('tool-status'); return s.hidden || s.dataset.kind !== 'error'")

    # Back to the same device without connecting again: after the click only
    # the device's own reads reach the line, no scan of the other addresses.
    link = css(driver, "#devices-link")
    assert link.is_displayed() and "3" in link.text
    last = max((seq for seq, _ in logged_requests(driver, 0)), default=0)
    link.click()
    wait_until(driver, lambda d: "device.html" in d.current_url and d.execute_script(
        "return document.querySelectorAll('#live-values .value-card:not(.failed)').length > 3"),
        "the device page did not come back with live values")
    assert css(driver, '#device-list button[data-address="3"]').get_attribute("aria-current") == "true"
    wait_until(driver, lambda d: len(logged_requests(d, last)) >= 3, "the dashboard does not read")
    # The dashboard reads device 3 and the device list the live state of the
    # starters found; nothing identifies an address again.
    answer = run_query(driver, f'BusLogRead:{{"after":{last},"max":5000}}')
    records = json.loads(answer[1])["records"]
    assert 3 in {r["slave"] for r in records}
    assert {r["slave"] for r in records} <= {1, 3}
    assert not [r for r in records if r["address"] in (11, 4096)], records


def stats_row(driver, scope):
    """{header text: cell text} of one row of the statistics table."""
    return driver.execute_script("""
        const heads = [...document.querySelectorAll('#stats-table thead th')].map(h => h.textContent);
        const row = document.querySelector(`#stats-body tr[data-scope="${arguments[0]}"]`);
        return row && Object.fromEntries([...row.children].map((c, i) => [heads[i], c.textContent]));""", scope)


def test_a_healthy_bus_has_no_failures_and_the_log_opens_at_its_newest_frame_shown_whole(
        brellwick, start_simulator):
    # A VSX-30 and a VSM-12 (which refuses the first ID register), two empty addresses.
    sim = start_simulator("--no-tcp", "--device", "1,profile=VSX-30", "--device", "2,profile=VSM-12")
    driver = start_page(brellwick)
    connect_serial(driver, sim.serial_path, 4)
    open_bus_view(driver)
    wait_until(driver, lambda d: stats_row(d, "line-session"), "no statistics")
    line = stats_row(driver, "line-session")
    assert line["Failures"] == "0", line
    assert int(line["Expected"]) >= 3, line  # two silent addresses and a refused register
    # The expected rows say so; the log opened at its newest entry.
    assert driver.execute_script("""
        const box = document.getElementById('log-box');
        return box.scrollTop + box.clientHeight >= box.scrollHeight - 22;""")

    # A real refusal is a failure, counted before its kind.
    voltage = register("VSX-30", "line_voltage")
    assert sim.command(f"fault 1 exception {voltage['register']}") == "ok"
    failing = wait_until(driver, lambda d: (lambda r: r if r["Failures"] != "0" else None)(
        stats_row(d, "slave-1-session")), "the refused reads are not counted")
    assert failing["Failures by kind"] == f"{failing['Failures']} × Exception", failing

    # A row's whole frame, which its column may cut, on a click.
    css(driver, "#log-pause").click()
    row = css(driver, "#log-box .log-row[data-dir='tx']")
    seq = row.get_attribute("data-seq")
    row.click()
    shown = wait_until(driver, lambda d: css(d, "#log-frame").is_displayed() and css(d, "#log-frame-bytes").text,
                       "no whole frame shown")
    record = next(r for r in json.loads(run_query(driver, 'BusLogRead:{"after":0,"max":5000}')[1])["records"]
                  if str(r["seq"]) == seq)
    assert record["request"] in shown and (record["reply"] or "") in shown
