"""A brellwick session in off-screen mode (extra switches): the common
WebDriver session start with the program's arguments of the test's choice."""
import contextlib

import pytest

from conftest import brellwick_binary, webdriver_session


@pytest.fixture
def start_brellwick(app_dir, tmp_path):
    """start_brellwick(*switches) -> WebDriver session on brellwick --automation
    plus |switches|; at most one per test."""
    binary = brellwick_binary()
    with contextlib.ExitStack() as sessions:
        def start(*switches):
            return sessions.enter_context(webdriver_session(
                binary, app_dir, tmp_path, tmp_path / "webdriver.log", switches))
        yield start
