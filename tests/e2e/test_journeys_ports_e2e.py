"""Serial ports as Linux users make them, through the real program's pages
against the soft-starter simulator: two instances of the program on two
ports whose links end in the same name, and a virtual port made by socat,
which holds both ends of its pseudo-terminal."""
import shutil
import subprocess
import time

import pytest

from conftest import brellwick_binary, webdriver_session
from journey_pages import connect_serial, listed_addresses, start_page
from sim_fixture import start_simulator  # noqa: F401 (fixture)

LINK_TIMEOUT = 10  # seconds for socat to make its port


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def second_work_dir(real_app_dir, tmp_path):
    work = tmp_path / "second" / "work"
    work.mkdir(parents=True)
    (work / "webapp").symlink_to(real_app_dir / "webapp", target_is_directory=True)
    return work


def test_two_instances_on_two_links_with_the_same_name_both_connect(
        brellwick, start_simulator, real_app_dir, tmp_path):
    # Every simulator's link is ".../ttySIM": the ports are the devices the
    # links point to, so neither instance takes the other's lock.
    first_link = tmp_path / "bench-a" / "ttySIM"
    second_link = tmp_path / "bench-b" / "ttySIM"
    first_link.parent.mkdir()
    second_link.parent.mkdir()
    start_simulator("--no-tcp", "--pty-link", str(first_link))
    start_simulator("--no-tcp", "--pty-link", str(second_link), "--device", "5:")

    first = start_page(brellwick)
    connect_serial(first, str(first_link), 5)
    assert listed_addresses(first) == ["1", "3"]
    with webdriver_session(brellwick_binary(), second_work_dir(real_app_dir, tmp_path),
                           tmp_path / "second", tmp_path / "webdriver-second.log") as second:
        second.get("vokra://webapp/connections.html")
        start_page(second)
        connect_serial(second, str(second_link), 5)
        assert listed_addresses(second) == ["5"]


def test_a_port_made_by_socat_with_both_ends_open_connects(brellwick, start_simulator, tmp_path):
    socat = shutil.which("socat")
    if not socat:
        pytest.fail("socat is not installed: scripts/install-deps.sh installs it")
    sim = start_simulator("--no-tcp")
    # socat holds its new pty's both ends and carries the bytes to the
    # simulator's line, as it does to a serial server on the network; it
    # sets that line to the starters' 19200 even (a pty shows parity only
    # as the input check).
    link = tmp_path / "ttyV0"
    bridge = subprocess.Popen(
        [socat, f"pty,link={link},rawer", f"open:{sim.serial_path},b19200,cs8,inpck=1"],
        stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + LINK_TIMEOUT
        while not link.exists():
            assert bridge.poll() is None, bridge.stderr.read().decode()
            assert time.monotonic() < deadline, "socat made no port"
            time.sleep(0.05)
        driver = start_page(brellwick)
        connect_serial(driver, str(link), 3)
        assert listed_addresses(driver) == ["1", "3"]
    finally:
        bridge.terminate()
        bridge.wait(timeout=10)
