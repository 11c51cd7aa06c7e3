"""A technician listens to a line another master drives: the test plays the
PLC on the simulator's line, and what the line carries reaches the Listen page
through a second pseudo-terminal. The page finds the settings from the traffic,
shows both starters' counts, the values the master reads of one starter and
its write as an event, and saves a capture that tshark decodes as Modbus RTU."""
import os
import re
import select
import shutil
import subprocess
import termios
import threading
import time

import pytest
from selenium.common.exceptions import TimeoutException

from conftest_policies import documents_dir  # noqa: F401 (fixture)
from selenium.webdriver.support.ui import Select

from journey_pages import (at_screenshot_size, css, english_left, layout_faults, register, screenshot,
                           start_page, type_into, wait_long, wait_until)
from sim_fixture import start_simulator  # noqa: F401 (fixture)


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def wait_showing(driver, condition, message, selector, timeout=10):
    """wait_long that names what |selector| showed when it gives up."""
    try:
        return wait_long(driver, condition, message, timeout)
    except TimeoutException:
        shown = driver.execute_script("return document.querySelector(arguments[0]).innerText", selector)
        raise AssertionError(f"{message}; the page shows: {shown!r}") from None


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def frame(*body):
    data = bytes(body)
    return data + crc16(data)


def open_line(path):
    """The PLC's end of the simulator's line at 19200 8E1, raw."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    attrs = termios.tcgetattr(fd)
    attrs[0] = termios.INPCK
    attrs[1] = 0
    attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL | termios.PARENB
    attrs[3] = 0
    attrs[4] = attrs[5] = termios.B19200
    attrs[6][termios.VMIN] = 0
    attrs[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


def ask(fd, request, length):
    """Sends |request| and reads a reply of |length| bytes (or an exception), up to 1 s."""
    os.write(fd, request)
    reply = b""
    deadline = time.monotonic() + 1
    while time.monotonic() < deadline and len(reply) < length:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            reply += os.read(fd, 256)
        if len(reply) >= 5 and reply[1] & 0x80:
            return reply[:5]
    return reply


class Plc(threading.Thread):
    """Polls slaves 1 and 3 and, once, writes the start ramp time of slave 1,
    copying every byte of the line onto the tap for the listener."""

    def __init__(self, line, tap, ramp):
        super().__init__(daemon=True)
        self.line, self.tap, self.ramp = line, tap, ramp
        self.stopping = threading.Event()
        self.wrote = False
        self.cycles = 0

    def exchange(self, request, length):
        reply = ask(self.line, request, length)
        os.write(self.tap, request)
        time.sleep(0.005)
        if reply:
            os.write(self.tap, reply)
        return reply

    def run(self):
        reg = self.ramp["register"]
        while not self.stopping.is_set():
            for slave in (1, 3):
                self.exchange(frame(slave, 4, 0, 11, 0, 1), 7)            # identification
                self.exchange(frame(slave, 3, reg >> 8, reg & 0xFF, 0, 2), 9)  # both ramp times
            self.cycles += 1
            if self.cycles == 3 and not self.wrote:
                self.wrote = bool(self.exchange(frame(1, 6, reg >> 8, reg & 0xFF, 0, 12), 8))
            time.sleep(0.1)


def test_listen_page_shows_a_masters_traffic_and_saves_a_capture(
        documents_dir, brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    ramp = register("VSX-30", "start_ramp_time")
    line = open_line(sim.serial_path)
    tap_master, tap_slave = os.openpty()
    tap_path = os.ttyname(tap_slave)
    plc = Plc(line, tap_master, ramp)
    try:
        driver = start_page(brellwick)
        css(driver, "#listen-link").click()
        wait_until(driver, lambda d: "listen.html" in d.current_url and d.execute_script(
            "return document.querySelector('#listen-settings').options.length > 0"),
                   "the Listen page did not open")
        notice = css(driver, "#listen-notice").text
        assert "nothing is sent" in notice
        type_into(driver, "#listen-port", tap_path)
        css(driver, "#listen-start").click()
        plc.start()

        wait_long(driver, lambda d: "valid frames at 19200 8E1" in css(d, "#listen-evidence").text,
                  "the settings were not found from the traffic", 30)
        wait_showing(driver, lambda d: d.execute_script("""
            return [...document.querySelectorAll('#listen-slaves-body tr')]
              .map(r => r.dataset.address).join();""") == "1,3", "both starters are not listed",
                     "main")
        wait_until(driver, lambda d: d.execute_script("""
            const r = document.querySelector('#listen-slaves-body tr[data-address="1"]');
            return r && Number(r.children[3].textContent) >= 4 && r.children[1].querySelector('select').value;
            """) == "VSX-30", "the first starter's model is not known from its identification read")

        # What the PLC reads of starter 1, named by its profile, and its write as an event.
        wait_long(driver, lambda d: re.search(
            r"the master wrote Start ramp time = 12 s to address 1 at \d\d:\d\d:\d\d\.\d\d\d",
            css(d, "#listen-events").text), "the master's write is not shown as an event", 20)
        wait_showing(driver, lambda d: d.execute_script("""
            return [...document.querySelectorAll('#listen-values-body tr')]
              .some(r => r.children[0].textContent === 'Start ramp time' &&
                         r.children[1].textContent === '12 s');"""),
                     "the values the master reads are not shown", "#listen-values")
        assert sim.get(1, ramp["register"]) == 12  # the write reached the starter, not from us
        screenshot(driver, "listen")

        css(driver, "#listen-save").click()
        wait_until(driver, lambda d: "Saved as" in css(d, "#listen-status").text, "nothing was saved")
        saved = [p for p in documents_dir.iterdir() if p.suffix == ".pcapng"]
        assert len(saved) == 1, saved
        if shutil.which("tshark"):
            decoded = subprocess.run(
                ["tshark", "-n", "-r", str(saved[0]), "-o",
                 'uat:user_dlts:"User 0 (DLT=147)","mbrtu","0","","0",""',
                 "-T", "fields", "-e", "mbrtu.unit_id", "-e", "modbus.func_code"],
                capture_output=True, text=True, timeout=60).stdout
            pairs = {tuple(row.split("\t")) for row in decoded.splitlines()}
            assert {("1", "4"), ("1", "3"), ("1", "6"), ("3", "4"), ("3", "3")} <= pairs, decoded
        css(driver, "#listen-stop").click()
        wait_until(driver, lambda d: "Not listening" in css(d, "#listen-status").text,
                   "listening did not stop")

        # The saved capture opens again and reads as the line did.
        assert css(driver, "#capture-path").get_property("value") == str(saved[0])
        css(driver, "#capture-open").click()
        wait_until(driver, lambda d: "Showing the capture" in css(d, "#listen-status").text,
                   "the capture did not open")
        wait_until(driver, lambda d: "the master wrote Start ramp time = 12 s to address 1"
                   in css(d, "#listen-events").text, "the capture's write is not shown")
    finally:
        plc.stopping.set()
        if plc.is_alive():
            plc.join(5)
        for fd in (line, tap_master, tap_slave):
            os.close(fd)


def test_listen_page_in_german_names_the_write_and_fits(documents_dir, brellwick, start_simulator):
    sim = start_simulator("--no-tcp")
    ramp = register("VSX-30", "start_ramp_time")
    line = open_line(sim.serial_path)
    tap_master, tap_slave = os.openpty()
    plc = Plc(line, tap_master, ramp)
    try:
        driver = brellwick
        at_screenshot_size(driver)
        start_page(driver)
        Select(css(driver, "#language")).select_by_value("de")
        wait_until(driver, lambda d: css(d, "#listen-link").text == "Mithören",
                   "the start page did not switch to German")
        css(driver, "#listen-link").click()
        wait_until(driver, lambda d: "listen.html" in d.current_url and d.execute_script(
            "return document.querySelector('#listen-settings').options.length > 0"),
                   "the Listen page did not open")
        assert "Auf dieser Leitung wird nichts gesendet" in css(driver, "#listen-notice").text
        type_into(driver, "#listen-port", os.ttyname(tap_slave))
        css(driver, "#listen-start").click()
        plc.start()
        wait_long(driver, lambda d: re.search(
            r"Der Master schrieb Anlauframpe = 12 s an Adresse 1 um \d\d:\d\d:\d\d\.\d\d\d",
            css(d, "#listen-events").text), "the master's write is not shown in German", 30)
        assert "gültige Frames bei 19200 8E1" in css(driver, "#listen-evidence").text
        left = english_left(driver)
        assert not left, f"English on the Listen page: {left}"
        assert layout_faults(driver) == []
        screenshot(driver, "listen-de")
        css(driver, "#listen-stop").click()
    finally:
        plc.stopping.set()
        if plc.is_alive():
            plc.join(5)
        for fd in (line, tap_master, tap_slave):
            os.close(fd)
