"""Alt+? and Alt+/ open the About box only in the multi-threaded loop mode."""
import os

import pytest

from test_window import run_brellwick, wait_for
from x11_windows import press_keys, request_close, window_ids_named

PAGE = ("<!doctype html><title>{title}</title><input id=field autofocus>"
        "<script>addEventListener('keydown', e => {{ if (e.key === 'x')"
        " document.title = 'typed {title}'; }});</script>")


def start(app_dir, tmp_path, args):
    title = "keys " + os.path.basename(str(tmp_path))
    (app_dir / "webapp" / "connections.html").write_text(PAGE.format(title=title))
    process = run_brellwick(app_dir, tmp_path, args)
    wait_for(lambda: window_ids_named(title), "main window never showed the page")
    return process, title


def finish(process, title):
    request_close(window_ids_named(title)[0])
    process.communicate(timeout=60)
    assert process.returncode == 0


@pytest.mark.parametrize("keys", [("Alt_L", "slash"), ("Alt_L", "Shift_L", "slash")])
def test_alt_keys_open_about_in_multi_threaded_mode(app_dir, tmp_path, keys):
    process, title = start(app_dir, tmp_path, ["--multi-threaded-message-loop"])
    try:
        press_keys(window_ids_named(title)[0], keys)
        wait_for(lambda: window_ids_named("About"), "no About box")
        press_keys(window_ids_named("About")[0], ("Return",))
        wait_for(lambda: not window_ids_named("About"), "About box did not close with OK")
        finish(process, title)
    finally:
        if process.poll() is None:
            process.kill()


def test_alt_keys_do_nothing_in_default_mode(app_dir, tmp_path):
    process, title = start(app_dir, tmp_path, [])
    try:
        # The page sees the later "x" only after the window has handled Alt+/.
        press_keys(window_ids_named(title)[0], ("Alt_L", "slash"), ("x",))
        wait_for(lambda: window_ids_named("typed " + title), "the page never saw the key")
        assert not window_ids_named("About")
        finish(process, "typed " + title)
    finally:
        if process.poll() is None:
            process.kill()
