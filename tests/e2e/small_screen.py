"""A brellwick session on a screen of its own, the size of a field laptop
(1024 x 600): the window's minimum follows the screen, so a test sees what
the technician sees. Needs Xvfb (Debian package xvfb).

A test module uses it with
    from small_screen import small_brellwick  # noqa: F401 (fixture)
"""
import contextlib
import os
import shutil
import subprocess

import pytest

from conftest import START_TIMEOUT, brellwick_binary, webdriver_session

LAPTOP_WIDTH, LAPTOP_HEIGHT = 1024, 600


@contextlib.contextmanager
def xvfb_screen(width, height):
    """An Xvfb server with one screen of |width| x |height|; yields its DISPLAY."""
    binary = shutil.which("Xvfb")
    if not binary:
        pytest.skip("Xvfb is missing (Debian package xvfb)")
    read_end, write_end = os.pipe()
    server = subprocess.Popen([binary, "-displayfd", str(write_end), "-screen", "0",
                               f"{width}x{height}x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as announced:
            # Xvfb writes its display number once it accepts clients; an early
            # exit closes the pipe and reads as empty.
            number = _read_line_within(announced, START_TIMEOUT)
        if not number:
            raise RuntimeError("Xvfb did not start")
        yield f":{number}"
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()


def _read_line_within(stream, timeout):
    import select
    ready, _, _ = select.select([stream], [], [], timeout)
    return stream.readline().strip() if ready else ""


@pytest.fixture
def small_brellwick(app_dir, tmp_path, request):
    """A WebDriver session on brellwick --automation on a 1024 x 600 screen,
    or on the (width, height) a test gives as its indirect parameter."""
    width, height = getattr(request, "param", (LAPTOP_WIDTH, LAPTOP_HEIGHT))
    with xvfb_screen(width, height) as display, \
            webdriver_session(brellwick_binary(), app_dir, tmp_path, tmp_path / "webdriver.log",
                              display=display) as session:
        yield session
