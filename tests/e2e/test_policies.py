"""Page-level policies through the real host: downloads into the Documents
folder with the File Export notice, mailto: links handed to the desktop,
other external protocols refused, geolocation granted, developer tools
from the context menu in a window of their own."""
import contextlib
import time

import pytest
from selenium.common.exceptions import NoSuchFrameException, TimeoutException
from selenium.webdriver.support.wait import WebDriverWait

from conftest import wait_until
from conftest_policies import desktop_handlers, documents_dir  # noqa: F401 (fixtures)
from x11_pointer import click, press, window_origin
from x11_windows import request_close, window_ids_named


def page(app_dir, name, body):
    (app_dir / "webapp" / name).write_text(
        f"<!doctype html><title>Policy probe</title><body>{body}</body>")
    return f"vokra://webapp/{name}"


CSV = "address;value\\n1;42\\n"


def test_download_lands_in_documents_and_shows_export_notice(documents_dir, brellwick,
                                                              app_dir, tmp_path):
    brellwick.get(page(app_dir, "export.html", "<p>export</p>"))
    brellwick.execute_script(f"""
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(["{CSV}"], {{type: 'text/csv'}}));
        link.download = 'data.csv';
        document.body.appendChild(link);
        link.click();""")
    target = documents_dir / "data.csv"
    notices = wait_until(brellwick, lambda d: window_ids_named("File Export"),
                         "no File Export notice")
    assert target.read_text() == "address;value\n1;42\n"
    # Automation mode also writes the notice's text to the program's output.
    log = tmp_path / "webdriver.log"
    wait_until(brellwick, lambda d: f'File "{target}" saved successfully.' in log.read_text(),
               "notice text not naming the saved path")
    # The notice does not hold up the page, and closes like any window.
    assert brellwick.execute_script("return document.title") == "Policy probe"
    request_close(notices[0])
    wait_until(brellwick, lambda d: not window_ids_named("File Export"), "notice stays open")


def test_export_notice_of_a_popup_outlives_the_popup(documents_dir, brellwick, app_dir):
    (app_dir / "webapp" / "popup.html").write_text(f"""<!doctype html><title>Export popup</title>
        <script>
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(["{CSV}"], {{type: 'text/csv'}}));
        link.download = 'popup.csv';
        document.documentElement.appendChild(link);
        link.click();
        </script>""")
    brellwick.get(page(app_dir, "opener.html", "<p>opener</p>"))
    brellwick.execute_script("window.open('vokra://webapp/popup.html', '_blank', 'width=400,height=300')")
    wait_until(brellwick, lambda d: window_ids_named("File Export"), "no File Export notice")
    assert (documents_dir / "popup.csv").read_text() == "address;value\n1;42\n"
    popups = wait_until(brellwick, lambda d: window_ids_named("Export popup"), "no popup window")
    request_close(popups[0])
    wait_until(brellwick, lambda d: not window_ids_named("Export popup"), "the popup stays open")
    time.sleep(1)  # a notice going with its popup is gone well within this
    assert window_ids_named("File Export"), "the notice went with the popup"
    assert brellwick.execute_script("return document.title") == "Policy probe"


def test_download_name_cannot_leave_the_documents_folder(documents_dir, brellwick, app_dir):
    brellwick.get(page(app_dir, "export.html", "<p>export</p>"))
    brellwick.execute_script("""
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(['x'], {type: 'text/plain'}));
        link.download = '../escape.txt';
        document.body.appendChild(link);
        link.click();""")
    wait_until(brellwick, lambda d: window_ids_named("File Export"), "no File Export notice")
    saved = [p.name for p in documents_dir.iterdir()]
    assert len(saved) == 1 and saved[0].endswith("escape.txt")
    assert not (documents_dir.parent / "escape.txt").exists()


def test_mailto_link_opens_mail_program_and_page_stays(desktop_handlers, brellwick, app_dir):
    url = page(app_dir, "mail.html",
               '<a id=mail href="mailto:service@example.com?subject=Starter%2012">mail</a>')
    brellwick.get(url)
    brellwick.execute_script("window.marker = 'still here'")
    brellwick.find_element("id", "mail").click()
    record = desktop_handlers["mailto"]
    wait_until(brellwick, lambda d: record.exists() and record.read_text().strip(),
               "the mail program was not started")
    assert record.read_text().strip() == "mailto:service@example.com?subject=Starter%2012"
    assert brellwick.current_url == url
    assert brellwick.execute_script("return window.marker") == "still here"


def test_other_external_protocols_are_not_handed_to_the_desktop(desktop_handlers, brellwick,
                                                                app_dir):
    brellwick.get(page(app_dir, "tel.html", '<a id=tel href="tel:+4930123456">call</a>'))
    # The click's answer can lose the race with the error page replacing this one.
    with contextlib.suppress(NoSuchFrameException):
        brellwick.find_element("id", "tel").click()
    # Refused: the engine cannot show it, so the error page names the link.
    text = wait_until(brellwick, lambda d: d.find_elements("tag name", "h2") and
                      d.find_element("tag name", "h2").text)
    assert text.startswith("Failed to load URL tel:+4930123456 with error ")
    assert not desktop_handlers["tel"].exists()


GEOLOCATION_SCRIPT = """
const done = arguments[arguments.length - 1];
navigator.geolocation.getCurrentPosition(
    (position) => done(["position"]),
    (error) => done(["error", error.code]),
    {timeout: 10000});
"""


def test_geolocation_is_granted(brellwick, app_dir):
    brellwick.get(page(app_dir, "geo.html", "<p>geo</p>"))
    answer = brellwick.execute_async_script(GEOLOCATION_SCRIPT)
    # Granted: either a position or a provider failure, never PERMISSION_DENIED (1).
    assert answer != ["error", 1]


def test_context_menu_opens_and_closes_devtools_in_their_own_window(brellwick, app_dir):
    brellwick.get(page(app_dir, "menu.html",
                       "<p style='position:absolute; left:950px; top:620px'>inspect me</p>"))
    ox, oy = wait_until(brellwick, lambda d: window_origin("Policy probe", 1200, 675),
                        "main window not found")
    # Clicks go to a corner of the page that the DevTools window, opened at
    # the display's origin, does not cover. Keys pick the entry: "s" is the
    # mnemonic of "&Show DevTools"; End selects "Inspect Element", the last
    # entry, whatever item the pointer happens to rest on, and Up from there
    # is "Close DevTools".
    def choose(keys, outcome, message):
        for _ in range(3):
            click(ox + 1000, oy + 640, button=3)
            press(*keys)
            try:
                return WebDriverWait(brellwick, 10, poll_frequency=0.2).until(lambda d: outcome(), message)
            except TimeoutException:
                press("Escape")  # a menu that missed the keys
        return wait_until(brellwick, lambda d: outcome(), message)

    choose(("s",), lambda: window_ids_named("DevTools"), "no DevTools window")
    choose(("End", "Up", "Return"), lambda: not window_ids_named("DevTools"),
           "DevTools stay open")
    choose(("End", "Return"), lambda: window_ids_named("DevTools"),
           "Inspect Element opened nothing")
    assert brellwick.title == "Policy probe"


def test_export_notice_speaks_the_chosen_language_and_goes_with_the_page(documents_dir, brellwick,
                                                                          app_dir, tmp_path):
    # The language the user chose, as the language switch leaves it.
    languages = tmp_path / "data" / "Morvane Controls" / "Tolvastra" / "webapp" / "languages"
    languages.mkdir(parents=True, exist_ok=True)
    (languages / "lang.jsonp").write_text('window.tolvastraLang({\n  "lang.code": "de"\n});\n')
    brellwick.get(page(app_dir, "export.html", "<p>export</p>"))
    brellwick.execute_script(f"""
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(["{CSV}"], {{type: 'text/csv'}}));
        link.download = 'daten.csv';
        document.body.appendChild(link);
        link.click();""")
    wait_until(brellwick, lambda d: window_ids_named("Dateiexport"), "no German export notice")
    assert not window_ids_named("File Export")
    brellwick.get(page(app_dir, "next.html", "<p>next</p>"))
    wait_until(brellwick, lambda d: not window_ids_named("Dateiexport"),
               "the notice stays after the page changed")
