"""A site project of one simulated serial line for the site journeys and the
site bench: its file text, opening it as the window's project, and connecting
its line on the line overview."""
import json

from selenium.webdriver.common.by import By

from journey_pages import css, profile, wait_long, wait_until

VSX, VSM = "VSX-30", "VSM-12"
# Addresses 1-13 are VSX-30 starters, 14-16 VSM-12; the project believes 14
# is a VSX-30 as well.
SIM_MODELS = {a: (VSX if a <= 13 else VSM) for a in range(1, 17)}
PROJECT_MODELS = {**SIM_MODELS, 14: VSX}
EDITED = (3, "start_ramp_time", 17)  # address, setting, value changed in the file
SILENT = 5
OTHER_MODEL = 14


def shown_value(register):
    """A raw default as the project file keeps it: in the register's unit."""
    raw = register["default"]
    raw = int(raw, 0) if isinstance(raw, str) else raw
    if register.get("format") == "FLOAT":
        return float(raw)
    return round(raw * register.get("scale", 1), 6)


def project_text(serial_path, models=None, edited=EDITED, timeout_ms=100):
    """The project file of one serial line with a starter of |models|
    ({address: model}, by default the project's belief) at each address;
    |edited| (address, setting, value) or None is one setting changed offline."""
    devices = []
    for address, model in (models or PROJECT_MODELS).items():
        settings = {r["id"]: {"value": shown_value(r), "time": "2026-12-16T01:00:00Z", "source": "device"}
                    for r in profile(model)["registers"] if r["kind"] == "setting"}
        settings["modbus_address"]["value"] = address  # each starter's own, not the factory's
        devices.append({"id": f"D{address}", "line": "L1", "address": address, "model": model,
                        "tag": f"P-{100 + address} Pump", "location": "MCC room", "notes": "",
                        "identity": {"firmware": "", "serial_number": ""},
                        "settings": settings, "commissioning": []})
    if edited:
        address, setting, value = edited
        devices[address - 1]["settings"][setting] = {"value": value, "time": "2026-12-16T01:10:00Z", "source": "edited"}
    project = {"format": "tolvastra-site", "version": 1,
               "site": {"name": "Water works North", "notes": ""},
               "lines": [{"id": "L1", "name": "Panel 1 RS-485", "transport": "serial", "port": serial_path,
                          "baud_rate": 19200, "parity": "E", "stop_bits": 1, "timeout_ms": timeout_ms},
                         {"id": "L2", "name": "Gateway", "transport": "tcp", "address": "127.0.0.1",
                          "tcp_port": 502, "timeout_ms": 500}],
               "devices": devices}
    return json.dumps(project, indent=2)


def open_project(driver, path):
    """Makes the project file the window's open project, as the project page
    leaves it with the program."""
    put = json.dumps({"text": path.read_text(), "path": str(path), "dirty": False, "stamp": ""})
    answer = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.cefQuery({request: 'SiteProjectPut:' + arguments[0],"
        " onSuccess: () => done(null), onFailure: (code, text) => done(text)});", put)
    assert answer is None, answer


def connect_line(driver):
    """On the line overview: connects the chosen line and waits for a cycle."""
    wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "body[data-ready]"), "the overview did not open")
    css(driver, "#line-connect").click()
    wait_long(driver, lambda d: "L1" in css(d, "#line-connected").text and css(d, "#cycle-time").text,
              "the line was not connected and polled", 60)


def large_project_text(lines, starters):
    """A project of |lines| serial lines of |starters| VSX-30s each, every
    setting read: the size a plant of that many starters has."""
    settings = {r["id"]: {"value": shown_value(r), "time": "2026-12-16T01:00:00Z", "source": "device"}
                for r in profile(VSX)["registers"] if r["kind"] == "setting"}
    project = {"format": "tolvastra-site", "version": 1,
               "site": {"name": "Large plant", "notes": ""},
               "lines": [{"id": f"L{n}", "name": f"Panel {n}", "transport": "serial",
                          "port": f"/dev/ttyUSB{n}", "baud_rate": 19200, "parity": "E",
                          "stop_bits": 1, "timeout_ms": 100} for n in range(1, lines + 1)],
               "devices": []}
    for n in range(1, lines + 1):
        for address in range(1, starters + 1):
            own = {**settings, "modbus_address": {**settings["modbus_address"], "value": address}}
            project["devices"].append({
                "id": f"D{n}-{address}", "line": f"L{n}", "address": address, "model": VSX,
                "tag": f"P-{n}{address:03} Pump", "location": f"MCC {n}", "notes": "",
                "identity": {"firmware": "", "serial_number": ""}, "settings": own, "commissioning": []})
    return json.dumps(project, indent=2)
