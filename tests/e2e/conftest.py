"""End-to-end harness: the real brellwick driven through WebKitWebDriver.

Each test gets its own working folder holding a `webapp/` of small fixture
pages (`app_dir`; `real_app_dir` holds the repository's web application
instead), and its own XDG data and config folders, so tests never share the
connection database or settings. The `brellwick` fixture is a WebDriver
session on `brellwick --automation` started in `app_dir`; its window shows
vokra://webapp/connections.html. Needs xwininfo (x11-utils) for window
titles. Run under a display, e.g.
    xvfb-run -a python3 -m pytest tests/e2e
The build folder comes from TOLVASTRA_BUILD_DIR (default: build).
"""
import contextlib
import os
import shutil
import socket
import subprocess
import time
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.common.exceptions import NoSuchFrameException
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.support.ui import WebDriverWait

REPO = Path(__file__).resolve().parents[2]
START_TIMEOUT = 60  # seconds; generous for two busy cores
WAIT_TIMEOUT = 30


def build_dir():
    path = Path(os.environ.get("TOLVASTRA_BUILD_DIR", "build"))
    return path if path.is_absolute() else REPO / path


def brellwick_binary():
    for candidate in (build_dir() / "brellwick", build_dir() / "host" / "brellwick"):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    pytest.skip(f"brellwick is not built in {build_dir()}")


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def wait_for_port(port, process, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("WebKitWebDriver exited early")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise TimeoutError(f"WebKitWebDriver did not listen on port {port}")


@pytest.fixture
def app_dir(tmp_path):
    """The working folder of the program; tests add pages to app_dir/'webapp'."""
    work = tmp_path / "work"
    (work / "webapp").mkdir(parents=True)
    (work / "webapp" / "connections.html").write_text(
        "<!doctype html><title>Connections fixture</title><p id=start>start page</p>")
    return work


@pytest.fixture
def real_app_dir(tmp_path):
    """A working folder whose webapp/ is the repository's web application.
    A test module uses it for the brellwick session by defining
        @pytest.fixture
        def app_dir(real_app_dir):
            return real_app_dir
    """
    webapp = REPO / "webapp"
    work = tmp_path / "work"
    work.mkdir(parents=True)
    (work / "webapp").symlink_to(webapp, target_is_directory=True)
    return work


@contextlib.contextmanager
def webdriver_session(binary, work, user_root, log_path, switches=(), display=None):
    """A WebDriver session on |binary| --automation plus |switches| started
    in |work|, with its XDG data and config folders under |user_root|, on
    |display| (default: the test's own)."""
    if not (display or os.environ.get("DISPLAY")):
        pytest.skip("no display: run under xvfb-run -a")
    driver_binary = shutil.which("WebKitWebDriver")
    if not driver_binary:
        pytest.skip("WebKitWebDriver is missing (Debian package webkit2gtk-driver)")
    env = dict(os.environ, XDG_DATA_HOME=str(user_root / "data"),
               XDG_CONFIG_HOME=str(user_root / "config"))
    if display:
        env["DISPLAY"] = display
    port = free_port()
    with open(log_path, "w") as log:
        driver_process = subprocess.Popen([driver_binary, f"--port={port}"], cwd=work, env=env,
                                          stdout=log, stderr=subprocess.STDOUT)
        session = None
        try:
            wait_for_port(port, driver_process, START_TIMEOUT)
            options = ArgOptions()
            options.set_capability("browserName", "brellwick")
            options.set_capability("webkitgtk:browserOptions",
                                   {"binary": str(binary), "args": ["--automation", *switches]})
            session = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}",
                                       options=options)
            session.set_script_timeout(WAIT_TIMEOUT)
            session.driver_pid = driver_process.pid
            yield session
        finally:
            if session is not None:
                with contextlib.suppress(Exception):
                    session.quit()
            driver_process.terminate()
            try:
                driver_process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                driver_process.kill()


@pytest.fixture
def brellwick(app_dir, tmp_path):
    """A WebDriver session on a freshly started brellwick --automation."""
    with webdriver_session(brellwick_binary(), app_dir, tmp_path,
                           tmp_path / "webdriver.log") as session:
        yield session


@pytest.fixture
def page(real_app_dir, tmp_path):
    """A WebDriver session on brellwick --automation in the repository's web
    application, on its start page and ready for queries."""
    with webdriver_session(brellwick_binary(), real_app_dir, tmp_path,
                           tmp_path / "webdriver.log") as session:
        session.get("vokra://webapp/connections.html")
        wait_for_bridge(session, "on the start page")
        yield session


def wait_for_bridge(driver, where):
    """Waits until the page has window.cefQuery; |where| ends the failure message."""
    wait_until(driver, lambda d: d.execute_script("return typeof window.cefQuery") == "function",
               f"no query bridge {where}")


def wait_until(driver, condition, message="condition not met"):
    # A poll that meets a page being replaced (WebKitWebDriver: "Callback was not called
    # before the unload event") says nothing about the condition: ask again on the new page.
    return WebDriverWait(driver, WAIT_TIMEOUT, poll_frequency=0.2,
                         ignored_exceptions=(NoSuchFrameException,)).until(condition, message)
