"""Nothing lost without a question, with the real window: a close waits for
the page's "leave this page?" answer and a second close does not override
it; Save as asks before replacing the file of the name it really writes."""
import os
import time

import pytest

from conftest import brellwick_binary, webdriver_session  # noqa: F401
from test_window import run_brellwick, wait_for
from x11_pointer import click, press, window_origin
from x11_windows import request_close, window_ids_named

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
