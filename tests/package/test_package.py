"""The Debian package: built with scripts/package.sh from the finished build,
checked with the Debian tools, unpacked into a private root, and its program
started from an unrelated folder under Xvfb through WebKitWebDriver.
Run under a display, e.g.
    xvfb-run -a python3 -m pytest tests/package
The build folder comes from TOLVASTRA_BUILD_DIR (default: build)."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
# The end-to-end harness's helpers; run this folder in a pytest session of its
# own (as scripts/run-tests.sh does), so "conftest" is that harness.
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from conftest import build_dir, wait_until, webdriver_session  # noqa: E402
from journey_pages import css, start_page  # noqa: E402
from x11_windows import window_ids_named  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def project_version():
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(tolvastra VERSION ([0-9.]+)", text).group(1)


def run(*command, timeout=300, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


@pytest.fixture(scope="module")
def deb():
    """The package, built from the finished build in TOLVASTRA_BUILD_DIR."""
    if not (build_dir() / "CPackConfig.cmake").is_file():
        pytest.skip(f"no configured build in {build_dir()}")
    env = dict(os.environ, BUILD_DIR=str(build_dir()))
    built = run("bash", str(REPO / "scripts" / "package.sh"), "--no-build", env=env)
    assert built.returncode == 0, built.stderr
    return Path(built.stdout.strip().splitlines()[-1])


@pytest.fixture(scope="module")
def unpacked(deb, tmp_path_factory):
    """The package's files below a private root, as dpkg would lay them out."""
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    return root


def control_field(deb, name):
    return run("dpkg-deb", "--field", str(deb), name).stdout.strip()


def test_control_fields_name_the_package_its_version_and_what_it_needs(deb):
    info = run("dpkg-deb", "--info", str(deb))
    assert info.returncode == 0, info.stderr
    assert control_field(deb, "Package") == "tolvastra"
    assert control_field(deb, "Version") == project_version()
    assert re.fullmatch(r"Tolvastra developers <[^@ ]+@[^> ]+>", control_field(deb, "Maintainer"))
    depends = {re.split(r"[ (]", d.strip())[0] for d in control_field(deb, "Depends").split(",")}
    # Linked (found by dpkg-shlibdeps) and run beside us (WebKit's processes).
    for package in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0",
                    "libmodbus5", "libsqlite3-0", "libglib2.0-0"):
        assert package in depends
    # Nothing needed only to build or test.
    assert not depends & {"npm", "nodejs", "webkit2gtk-driver", "xvfb", "librsvg2-bin"}
    assert "dialout" in control_field(deb, "Description")


def test_contents_are_the_relocatable_layout_and_nothing_from_the_source_tree(deb):
    listing = run("dpkg-deb", "--contents", str(deb))
    assert listing.returncode == 0, listing.stderr
    paths = {line.split()[-1].lstrip(".") for line in listing.stdout.splitlines()
             if not line.startswith("d")}
    expected = {
        "/usr/bin/brellwick",
        "/usr/lib/tolvastra/web-extension/libbrellwick_webext.so",
        "/usr/lib/tolvastra/tolvastra-sim",
        "/usr/share/tolvastra/webapp/connections.html",
        "/usr/share/tolvastra/webapp/vendor/uplot.esm.js",
        "/usr/share/tolvastra/webapp/languages/en.jsonp",
        "/usr/share/tolvastra/webapp/languages/de.jsonp",
        "/usr/share/tolvastra/webapp/profiles/index.json",
        "/usr/share/applications/brellwick.desktop",
        "/usr/share/metainfo/org.morvane.tolvastra.metainfo.xml",
        "/usr/share/icons/hicolor/scalable/apps/tolvastra.svg",
        "/usr/share/man/man1/brellwick.1.gz",
        "/usr/share/doc/tolvastra/copyright",
        "/usr/share/doc/tolvastra/changelog.gz",
    } | {f"/usr/share/icons/hicolor/{n}x{n}/apps/tolvastra.png" for n in ICON_SIZES}
    assert expected <= paths, sorted(expected - paths)
    # Every file of the repository's web application is installed.
    webapp = REPO / "webapp"
    for source in webapp.rglob("*"):
        if source.is_file() and source.name != "uplot-license.txt":
            assert f"/usr/share/tolvastra/webapp/{source.relative_to(webapp)}" in paths
    strays = [p for p in paths if not p.startswith(("/usr/bin/", "/usr/lib/tolvastra/",
                                                    "/usr/share/"))
              or p.endswith((".cc", ".h", ".o", ".a", ".py", ".mjs"))
              or "node_modules" in p or "/tests/" in p]
    assert strays == []


def png_size(path):
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


def test_desktop_entry_metainfo_and_icons_are_valid(unpacked):
    share = unpacked / "usr" / "share"
    desktop = share / "applications" / "brellwick.desktop"
    checked = run("desktop-file-validate", str(desktop))
    assert checked.returncode == 0 and checked.stdout == "", checked.stdout
    entry = dict(line.split("=", 1) for line in desktop.read_text().splitlines() if "=" in line)
    assert entry["Exec"] == "brellwick" and entry["Icon"] == "tolvastra"
    assert (unpacked / "usr" / "bin" / entry["Exec"]).is_file()

    metainfo = share / "metainfo" / "org.morvane.tolvastra.metainfo.xml"
    checked = run("appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo))
    assert checked.returncode == 0, checked.stdout + checked.stderr
    text = metainfo.read_text()
    assert "<launchable type=\"desktop-id\">brellwick.desktop</launchable>" in text
    assert f'version="{project_version()}"' in text
    for name in ("start.png", "dashboard.png", "settings.png"):
        assert re.search(rf"<image>https?://\S+/{name}</image>", text)

    for size in ICON_SIZES:
        icon = share / "icons" / "hicolor" / f"{size}x{size}" / "apps" / "tolvastra.png"
        assert png_size(icon) == (size, size)


def test_lintian_finds_no_error_or_warning(deb):
    checked = run("lintian", "--fail-on", "error,warning", "--no-tag-display-limit", str(deb))
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert not re.search(r"^[EW]: ", checked.stdout, re.MULTILINE), checked.stdout


def test_manual_page_formats_without_warnings(unpacked):
    page = unpacked / "usr" / "share" / "man" / "man1" / "brellwick.1.gz"
    shown = run("man", "--warnings", "-E", "UTF-8", "-l", str(page),
                env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
    assert shown.returncode == 0 and shown.stderr == "", shown.stderr
    assert "dialout" in shown.stdout and "brellwick" in shown.stdout


def test_unpacked_simulator_reads_the_installed_profiles(deb, tmp_path):
    root = tmp_path / "root"
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    profiles = root / "usr" / "share" / "tolvastra" / "webapp" / "profiles"
    shutil.rmtree(profiles)
    profiles.mkdir()
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    # With the installed profiles emptied it must say so rather than fall
    # back on any other copy.
    started = run(str(root / "usr" / "lib" / "tolvastra" / "tolvastra-sim"), "--no-tcp",
                  cwd=elsewhere, timeout=30)
    assert started.returncode == 2
    assert f"no device profiles in {profiles}" in started.stderr


def installed_program_session(binary, work, user_root):
    """A WebDriver session on |binary| --automation started in |work|."""
    return webdriver_session(binary, work, user_root, user_root / "webdriver.log")


def language_text(languages, code, key):
    """A text of a language file (a JSONP call around one object)."""
    text = (languages / f"{code}.jsonp").read_text()
    return json.loads(text[text.index("(") + 1:text.rindex(")")])[key]


def window_icon_sizes(title):
    """Sizes listed in _NET_WM_ICON of the one window called |title|."""
    [window] = window_ids_named(title)
    shown = run("xprop", "-id", hex(window), "_NET_WM_ICON")
    return {(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", shown.stdout)}


def test_unpacked_program_runs_from_an_unrelated_folder(unpacked, tmp_path):
    if not os.environ.get("DISPLAY"):
        pytest.skip("no display: run under xvfb-run -a")
    work = tmp_path / "elsewhere"
    work.mkdir()
    binary = unpacked / "usr" / "bin" / "brellwick"
    languages = unpacked / "usr" / "share" / "tolvastra" / "webapp" / "languages"
    with installed_program_session(binary, work, tmp_path) as driver:
        start_page(driver)
        assert driver.current_url == "vokra://webapp/connections.html"
        assert driver.title == "Tolvastra"
        # Styles and the front-end library come from the package too.
        assert driver.execute_script(
            "const sheets = [...document.styleSheets];"
            "return sheets.length > 0 && sheets.every(s => s.cssRules.length > 0);")
        assert driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "import('vokra://webapp/vendor/uplot.esm.js')"
            "  .then(m => done(typeof m.default), e => done(String(e)));") == "function"
        assert {(16, 16), (48, 48), (128, 128)} <= window_icon_sizes("Tolvastra")
        # The language choice copies the installed German texts.
        Select(css(driver, "#language")).select_by_value("de")
        german = language_text(languages, "de", "conn.new")
        wait_until(driver, lambda d: css(d, "h2[data-i18n='conn.new']").text == german,
                   "the start page did not switch to German")
    copied = tmp_path / "data" / "Morvane Controls" / "Tolvastra" / "webapp" / "languages"
    assert (copied / "lang.jsonp").read_bytes() == (languages / "de.jsonp").read_bytes()
    assert list(work.iterdir()) == []
