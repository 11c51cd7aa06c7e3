"""Application commands through the real program: first run across starts,
the language choice, the version text."""
import json


from conftest import REPO, brellwick_binary, free_port, wait_until, webdriver_session
from sim_fixture import run_query, start_query


def page_text(language, key):
    """A text of a language file (a JSONP call around one object)."""
    text = (REPO / "webapp" / "languages" / f"{language}.jsonp").read_text()
    return json.loads(text[text.index("(") + 1:text.rindex(")")])[key]


# The start page's first heading, which differs between the two languages.
GERMAN_TITLE = page_text("de", "conn.new")
ENGLISH_TITLE = page_text("en", "conn.new")


def program_session(app_dir, root):
    """A WebDriver session on brellwick started in |app_dir| with its user
    folders under |root|, so that two starts in a row share them."""
    return webdriver_session(brellwick_binary(), app_dir, root, root / f"webdriver-{free_port()}.log")


def test_first_run_is_reported_once_per_user_folder(app_dir, tmp_path):
    # The fixture start page asks nothing itself, so the test sees the first answer.
    with program_session(app_dir, tmp_path) as first:
        assert run_query(first, "CheckFirstRun") == ["ok", "true"]
        assert run_query(first, "CheckFirstRun") == ["ok", "false"]
    with program_session(app_dir, tmp_path) as second:
        assert run_query(second, "CheckFirstRun:") == ["ok", "false"]


def heading(driver):
    return driver.execute_script(
        "const h = document.querySelector('[data-i18n=\"conn.new\"]'); return h && h.textContent;")


def reload_after_set_language(driver, code):
    """Sends SetLanguage for |code| and waits until the page it reloads has
    put in its texts (it fills the language list right after)."""
    driver.execute_script("window.__beforeReload = true;")
    start_query(driver, f'SetLanguage:{{"language": "{code}"}}', "language")
    wait_until(driver, lambda d: d.execute_script(
        "return !window.__beforeReload && document.getElementById('language').options.length > 0"),
        f"SetLanguage {code} did not reload the page")


def welcome_shown(driver):
    """Whether the start page greeted a first run; waits until it has decided
    (the history is loaded after the greeting has been closed)."""
    return wait_until(driver, lambda d: d.execute_script("""
        if (document.getElementById('welcome-dialog').open) return 'shown';
        return document.getElementById('history-empty').hidden ? null : 'not shown';
    """), "the start page never finished starting") == "shown"


def test_language_choice_reloads_the_page_and_persists(real_app_dir, tmp_path):
    assert GERMAN_TITLE != ENGLISH_TITLE
    with program_session(real_app_dir, tmp_path) as first:
        assert welcome_shown(first)
        assert heading(first) == ENGLISH_TITLE
        reload_after_set_language(first, "de")
        assert heading(first) == GERMAN_TITLE
        assert first.execute_script("return document.documentElement.lang") == "de"
        # Unknown codes and paths select nothing; the page still reloads.
        for code in ("xx", "../languages/en", "en/../en"):
            reload_after_set_language(first, code)
            assert heading(first) == GERMAN_TITLE, code
    with program_session(real_app_dir, tmp_path) as second:
        assert not welcome_shown(second)
        assert heading(second) == GERMAN_TITLE


def test_version_and_update_texts(brellwick):
    indent = "\t" * 7 + "  "
    for request in ("GetVersionInfo", "GetVersionInfo:anything"):
        status, text = run_query(brellwick, request)
        assert status == "ok"
        lines = text.split("<br/>")
        assert len(lines) == 3 and lines[0] and not lines[0].startswith("\t")
        assert lines[1] == indent + "Version 2.0, released 2017-10-04"
        assert lines[2].startswith(indent) and lines[2].endswith("All rights reserved.")
    assert run_query(brellwick, "DoManualUpdate") == ["ok", "Now checking for updates"]
