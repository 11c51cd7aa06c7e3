"""Nothing lost without a question, with the real window: a close waits for
the page's "leave this page?" answer and a second close does not override
it; Save as asks before replacing the file of the name it really writes."""
import os
import time

from conftest import brellwick_binary, webdriver_session
from journey_pages import css, dialog_open, enter_access_code, language_texts, start_page, wait_until
from test_site_project_e2e import save_through_dialog
from test_window import run_brellwick, wait_for
from x11_pointer import click, press, window_origin
from x11_windows import press_keys, request_close, window_ids_named

WIDTH, HEIGHT = 1200, 675  # the main window's size
ANSWER_WAIT = 3  # seconds a close that ends the program takes at most to show it


def unsaved_page(title):
    """A page that asks before it is left, as the site project page does
    with unsaved changes."""
    return (f"<!doctype html><title>{title}</title>"
            "<body style='margin:0;height:100vh'>unsaved"
            "<script>addEventListener('beforeunload', (e) => {"
            " e.preventDefault(); e.returnValue = ''; });</script>")


def test_a_second_close_waits_for_the_pages_answer_stay_keeps_and_leave_ends(app_dir, tmp_path):
    title = "Unsaved " + os.path.basename(str(tmp_path))
    (app_dir / "webapp" / "connections.html").write_text(unsaved_page(title))
    process = run_brellwick(app_dir, tmp_path, [])
    try:
        wait_for(lambda: window_origin(title, WIDTH, HEIGHT), "the page never showed")
        x, y = window_origin(title, WIDTH, HEIGHT)
        click(x + WIDTH // 2, y + HEIGHT // 2)  # the engine asks only after the user acted
        time.sleep(0.5)
        window = window_ids_named(title)[0]
        request_close(window)
        time.sleep(1)
        assert process.poll() is None, "the first close did not wait for the page's answer"
        request_close(window)
        time.sleep(ANSWER_WAIT)
        assert process.poll() is None, "a second close ended the program with the question open"
        press("Escape")  # Stay
        time.sleep(ANSWER_WAIT)
        assert process.poll() is None, "Stay ended the program"
        press("Return")  # no question is open: nothing happens
        time.sleep(1)
        assert process.poll() is None, "a key ended the program with no question open"
        request_close(window)  # after Stay, a close asks again
        time.sleep(1)
        assert process.poll() is None, "the close after Stay did not ask"
        press("Return")  # Leave
        _, err = process.communicate(timeout=60)
        assert process.returncode == 0, err.decode(errors="replace")
    finally:
        if process.poll() is None:
            process.kill()
        process.communicate()



def test_a_second_close_of_a_popup_waits_for_its_pages_answer(app_dir, tmp_path):
    title = "Unsaved popup " + os.path.basename(str(tmp_path))
    (app_dir / "webapp" / "popup.html").write_text(unsaved_page(title))
    (app_dir / "webapp" / "connections.html").write_text(
        "<!doctype html><title>Opener</title><body style='margin:0;height:100vh'"
        " onclick=\"window.open('popup.html', '_blank', 'width=400,height=300')\">open")
    process = run_brellwick(app_dir, tmp_path, [])
    try:
        wait_for(lambda: window_origin("Opener", WIDTH, HEIGHT), "the opener never showed")
        x, y = window_origin("Opener", WIDTH, HEIGHT)
        click(x + WIDTH // 2, y + HEIGHT // 2)
        wait_for(lambda: window_origin(title, 400, 300), "the popup never showed")
        px, py = window_origin(title, 400, 300)
        click(px + 200, py + 150)  # the engine asks only after the user acted
        time.sleep(0.5)
        popup = window_ids_named(title)[0]
        request_close(popup)
        time.sleep(1)
        request_close(popup)
        time.sleep(ANSWER_WAIT)
        assert window_ids_named(title), "a second close ended the popup with its question open"
        press("Return")  # Leave
        wait_for(lambda: not window_ids_named(title), "Leave did not close the popup")
        assert process.poll() is None
    finally:
        if process.poll() is None:
            process.kill()
        process.communicate()

# --- Save as --------------------------------------------------------------

def test_save_as_asks_before_replacing_the_file_the_typed_name_becomes(real_app_dir, tmp_path):
    folder = tmp_path / "plant"
    folder.mkdir()
    other = folder / "other.tvsite"
    other.write_text('{"format": "tolvastra-site", "version": 1, "kept": true}\n')
    question = language_texts("en")["site.file.overwrite"]
    save_title = language_texts("en")["site.file.saveTitle"]

    with webdriver_session(brellwick_binary(), real_app_dir, tmp_path, tmp_path / "wd.log") as d:
        d.get("vokra://webapp/site.html")
        wait_until(d, lambda d: css(d, "#site-new").is_enabled(), "the project page did not load")
        css(d, "#site-new").click()
        css(d, "#site-save-as").click()
        save_through_dialog(d, folder / "other")  # typed without the extension
        asked = wait_until(d, lambda d: window_ids_named(question),
                           "the file the name becomes was replaced without a question")
        press_keys(asked[0], ("Escape",))  # not replaced
        wait_until(d, lambda d: not window_ids_named(question), "the question stays open")
        dialogs = window_ids_named(save_title)
        assert dialogs, "declining closed the save dialog instead of offering another name"
        press_keys(dialogs[0], ("Escape",))
        wait_until(d, lambda d: not window_ids_named(save_title), "the save dialog stays open")

    assert '"kept": true' in other.read_text()
    assert not (folder / "other").exists()


# --- Settings file ----------------------------------------------------------

def test_an_unreadable_settings_file_is_named_once_and_no_first_run(real_app_dir, tmp_path):
    settings = tmp_path / "config" / "Morvane Controls" / "Tolvastra" / "settings.ini"
    settings.parent.mkdir(parents=True)
    garbage = "this is [not a settings file\n"
    settings.write_text(garbage)
    with webdriver_session(brellwick_binary(), real_app_dir, tmp_path, tmp_path / "wd.log") as d:
        d.get("vokra://webapp/connections.html")
        notice = wait_until(d, lambda d: d.execute_script(
            "const s = document.querySelector('#settings-file-status');"
            "return s && !s.hidden ? s.textContent : null"), "the settings file was not named")
        assert str(settings) in notice and "cannot be read" in notice, notice
        # The page asks about a first run right after: the welcome would open then.
        deadline = time.monotonic() + ANSWER_WAIT
        while time.monotonic() < deadline:
            assert not dialog_open(d, "welcome-dialog"), "an unreadable file made a first run"
            time.sleep(0.1)
        d.get("vokra://webapp/connections.html")  # the start page again: named once
        start_page(d)
        assert not css(d, "#settings-file-status").is_displayed()
    assert settings.read_text() == garbage


# --- The site project page ------------------------------------------------

def test_an_untouched_new_project_is_clean_and_discard_drops_the_changes(real_app_dir, tmp_path):
    with webdriver_session(brellwick_binary(), real_app_dir, tmp_path, tmp_path / "wd.log") as d:
        d.get("vokra://webapp/site.html")
        wait_until(d, lambda d: css(d, "#site-new").is_enabled(), "the project page did not load")
        css(d, "#site-new").click()
        wait_until(d, lambda d: css(d, "#site-body").is_displayed(), "no new project")
        assert not css(d, "#site-dirty").is_displayed(), "an untouched new project claims changes"
        new_name = css(d, "#site-name").get_property("value")
        css(d, "#site-name").click()
        css(d, "#site-name").send_keys(" North")
        wait_until(d, lambda d: css(d, "#site-dirty").is_displayed(), "the change was not marked")

        css(d, "#back-link").click()  # leaving asks; Discard
        wait_until(d, lambda d: dialog_open(d, "confirm-dialog"), "leaving did not ask")
        css(d, "#confirm-ok").click()
        wait_until(d, lambda d: "site.html" not in d.current_url, "Discard did not leave")

        d.get("vokra://webapp/site.html")
        wait_until(d, lambda d: css(d, "#site-body").is_displayed(), "the project is gone")
        assert css(d, "#site-name").get_property("value") == new_name, "Discard kept the change"
        assert not css(d, "#site-dirty").is_displayed()


def test_the_access_level_lasts_across_pages_for_the_session(real_app_dir, tmp_path):
    sales = language_texts("en")["access.level.sales"]
    with webdriver_session(brellwick_binary(), real_app_dir, tmp_path, tmp_path / "wd.log") as d:
        d.get("vokra://webapp/site.html")
        wait_until(d, lambda d: css(d, "#access-badge").text, "the project page did not load")
        enter_access_code(d, "6047")
        wait_until(d, lambda d: css(d, "#access-badge").text == sales, "the sales code was refused")
        d.get("vokra://webapp/connections.html")
        start_page(d)
        d.get("vokra://webapp/site.html")
        wait_until(d, lambda d: css(d, "#access-badge").text, "the project page did not load")
        assert css(d, "#access-badge").text == sales, "the level fell back at the page change"
        # Locked, it is User here and on the pages after.
        user = language_texts("en")["access.level.user"]
        css(d, "#access-open").click()
        wait_until(d, lambda d: dialog_open(d, "access-dialog"), "the access dialog did not open")
        css(d, "#access-lock").click()
        wait_until(d, lambda d: css(d, "#access-badge").text == user, "locking kept the level")
        d.get("vokra://webapp/site.html")
        wait_until(d, lambda d: css(d, "#access-badge").text, "the project page did not load")
        assert css(d, "#access-badge").text == user, "the lock did not last"
