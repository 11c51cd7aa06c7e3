"""A brellwick session in off-screen mode (extra switches), built like the
common `brellwick` fixture but with the program's arguments of the test's
choice."""
import os
import shutil
import subprocess

import pytest
from selenium import webdriver
from selenium.webdriver.common.options import ArgOptions

from conftest import START_TIMEOUT, WAIT_TIMEOUT, brellwick_binary, free_port, wait_for_port


@pytest.fixture
def start_brellwick(app_dir, tmp_path):
    """start_brellwick(*switches) -> WebDriver session on brellwick --automation
    plus |switches|; at most one per test."""
    if not os.environ.get("DISPLAY"):
        pytest.skip("no display: run under xvfb-run -a")
    binary = brellwick_binary()
    driver_binary = shutil.which("WebKitWebDriver")
    if not driver_binary:
        pytest.skip("WebKitWebDriver is missing (Debian package webkit2gtk-driver)")
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = str(tmp_path / "data")
    env["XDG_CONFIG_HOME"] = str(tmp_path / "config")
    started = []

    def start(*switches):
        port = free_port()
        log = open(tmp_path / "webdriver.log", "w")
        process = subprocess.Popen([driver_binary, f"--port={port}"], cwd=app_dir, env=env,
                                   stdout=log, stderr=subprocess.STDOUT)
        started.append((process, log, None))
        wait_for_port(port, process, START_TIMEOUT)
        options = ArgOptions()
        options.set_capability("browserName", "brellwick")
        options.set_capability("webkitgtk:browserOptions",
                               {"binary": str(binary), "args": ["--automation", *switches]})
        session = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        session.set_script_timeout(WAIT_TIMEOUT)
        started[-1] = (process, log, session)
        return session

    yield start
    for process, log, session in started:
        if session is not None:
            try:
                session.quit()
            except Exception:
                pass
        process.terminate()
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
        log.close()
