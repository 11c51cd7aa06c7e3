"""The soft-starter simulator for end-to-end tests, and page-side queries.

`start_simulator(*options)` (a pytest fixture) starts build/tools/tolvastra-sim
with the given options, reads its start lines and returns a `Simulator` with
the pty path (`serial_path`), the TCP port (`tcp_port`) and `command(line)`
for its control commands; every simulator started in a test is stopped when
the test ends. A test module uses it with
    from sim_fixture import start_simulator  # noqa: F401 (fixture)

`run_query(driver, request)` sends one query from the current page through
window.cefQuery and gives ["ok", text] or ["fail", code, text].
"""
import os
import queue
import subprocess
import threading
import time

import pytest

from conftest import REPO, build_dir, wait_until

SIM_START_TIMEOUT = 60  # seconds; generous for two busy cores
SIM_ANSWER_TIMEOUT = 30


def simulator_binary():
    candidate = build_dir() / "tools" / "tolvastra-sim"
    if candidate.is_file() and os.access(candidate, os.X_OK):
        return candidate
    pytest.skip(f"tolvastra-sim is not built in {build_dir()}")


class Simulator:
    """One running tolvastra-sim; its standard output is read by a thread so
    that every wait has a time-out."""

    def __init__(self, options, log_path):
        self._log = open(log_path, "w")
        self._process = subprocess.Popen(
            [str(simulator_binary()), "--profiles", str(REPO / "webapp" / "profiles"), *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self._log, text=True,
            bufsize=1)
        self._lines = queue.Queue()
        threading.Thread(target=self._read_output, daemon=True).start()
        self.serial_path = None
        self.tcp_port = None
        self._read_start_lines()

    def _read_output(self):
        for line in self._process.stdout:
            self._lines.put(line.rstrip("\n"))
        self._lines.put(None)

    def _next_line(self, timeout, waiting_for):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise TimeoutError(f"tolvastra-sim said nothing while {waiting_for}") from None
        if line is None:
            raise RuntimeError(f"tolvastra-sim ended while {waiting_for} "
                               f"(exit code {self._process.wait()}); see {self._log.name}")
        return line

    def _read_start_lines(self):
        deadline = time.monotonic() + SIM_START_TIMEOUT
        while True:
            line = self._next_line(max(0.1, deadline - time.monotonic()), "starting")
            if line == "ready":
                return
            if line.startswith("serial: "):
                self.serial_path = line[len("serial: "):]
            elif line.startswith("tcp: "):
                self.tcp_port = int(line.rsplit(":", 1)[1])

    def command(self, line):
        """Sends one control line and returns the simulator's one-line answer."""
        self._process.stdin.write(line + "\n")
        self._process.stdin.flush()
        answer = self._next_line(SIM_ANSWER_TIMEOUT, f"answering '{line}'")
        if answer.startswith("error"):
            raise AssertionError(f"tolvastra-sim refused '{line}': {answer}")
        return answer

    def requests(self):
        """Frames received so far on the line and over TCP."""
        return int(self.command("requests").split()[1])

    def get(self, address, register):
        return int(self.command(f"get {address} {register}").split()[1])

    def set(self, address, register, value):
        assert self.command(f"set {address} {register} {value}") == "ok"

    def device_states(self):
        """{"1": "stopped", "3": "running", "tcp1": ...} from `devices`."""
        words = self.command("devices").split()[1:]
        return {w.split(":")[0]: w.split(":")[2] for w in words}

    def stop(self):
        if self._process.poll() is None:
            try:
                self._process.stdin.write("quit\n")
                self._process.stdin.flush()
            except OSError:
                pass
            try:
                self._process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._log.close()


@pytest.fixture
def start_simulator(tmp_path):
    """start_simulator(*options) -> a running Simulator (stopped at the end)."""
    started = []

    def start(*options):
        sim = Simulator(options, tmp_path / f"sim-{len(started)}.log")
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


QUERY_SCRIPT = """
const done = arguments[arguments.length - 1];
window.cefQuery({request: arguments[0],
                 onSuccess: (text) => done(["ok", text]),
                 onFailure: (code, text) => done(["fail", code, text])});
"""

START_QUERY_SCRIPT = """
const name = arguments[1];
window.__answers = window.__answers || {};
window.__answers[name] = null;
window.cefQuery({request: arguments[0],
                 onSuccess: (text) => { window.__answers[name] = ["ok", text]; },
                 onFailure: (code, text) => { window.__answers[name] = ["fail", code, text]; }});
"""


def run_query(driver, request):
    """Sends |request| from the current page; ["ok", text] or ["fail", code, text]."""
    return driver.execute_async_script(QUERY_SCRIPT, request)


def start_query(driver, request, name):
    """Sends |request| without waiting; answer(driver, name) reads its answer later."""
    driver.execute_script(START_QUERY_SCRIPT, request, name)


def answer(driver, name):
    """The answer of a query started with start_query, or None while pending."""
    return driver.execute_script("return (window.__answers || {})[arguments[0]];", name)


def wait_for_answer(driver, name, message):
    return wait_until(driver, lambda d: answer(d, name), message)
