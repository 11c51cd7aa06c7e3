"""Off-screen mode: the engine's own dialogs (alert, confirm, prompt and the
leave-page question), drawn over the page, are answered by real keys and
clicks on the program's window. The program runs without WebDriver, which
would answer the dialogs itself; the page reports each answer in its title."""
import json
import os
import subprocess
import time

from test_window import run_brellwick, wait_for
from x11_pointer import click, pixel
from x11_windows import press_keys, request_close, window_ids_named

OFFSCREEN = "--off-screen-rendering-enabled"
WIDTH, HEIGHT = 1200, 675  # the main window, at the screen's corner without a window manager
BUTTON_ROW_ABOVE_BOTTOM = 20  # pixels from the dialog's lower edge to the middle of its buttons
END_TIMEOUT = 60  # seconds; two busy cores

# Each step opens one dialog 1.5 s after the last answer; the title
# says how many were answered and the last answer.
SEQUENCE_PAGE = """<!doctype html><title>{title}</title>
<style>html, body {{ margin: 0; height: 100%; background: #00ff00; }}</style>
<script>
const steps = {steps};
function ask(i) {{
  if (i === steps.length) return;
  setTimeout(() => {{
    const [kind, text] = steps[i];
    const answer = kind === 'alert' ? alert(text) : kind === 'confirm' ? confirm(text) : prompt(text, 'x');
    document.title = 'answer ' + i + ' ' + JSON.stringify(answer === undefined ? 'none' : answer);
    ask(i + 1);
  }}, 1500);
}}
ask(0);
</script>"""

LEAVE_PAGE = """<!doctype html><title>{title}</title>
<style>html, body {{ margin: 0; height: 100%; background: #00ff00; }}</style>
<script>addEventListener('beforeunload', (e) => {{ e.preventDefault(); e.returnValue = ''; }});</script>"""


def page_background(color):
    """The page's green, as is or dimmed under a dialog."""
    r, g, b = color
    return r < 40 and b < 40 and g > 100


def dimmed(color):
    """The page's green as the engine dims it under a dialog."""
    return page_background(color) and color[1] < 200


def dialog_box():
    """(left, right, bottom) of the dialog drawn over the page, or None: the
    part of the window's middle column and lowest row that is not the page,
    while the page around it is dimmed."""
    if not dimmed(pixel(5, 5)):
        return None
    column = [y for y in range(0, HEIGHT, 2) if not page_background(pixel(WIDTH // 2, y))]
    if not column:
        return None
    bottom = max(column)
    row_y = bottom - BUTTON_ROW_ABOVE_BOTTOM
    row = [x for x in range(0, WIDTH, 2) if not page_background(pixel(x, row_y))]
    return (min(row), max(row), bottom) if row else None


def button_point(box, index, count):
    """Middle of button |index| of |count| in the dialog's row of buttons,
    which share its width equally."""
    left, right, bottom = box
    width = (right - left) / count
    return int(left + width * (index + 0.5)), bottom - BUTTON_ROW_ABOVE_BOTTOM


def wait_for_dialog():
    box = []
    wait_for(lambda: box.append(dialog_box()) or box[-1], "no dialog was drawn over the page",
             timeout=30)
    time.sleep(0.3)  # the dialog's focus is set as it is mapped; the drawing may come first
    return box[-1]


def start(app_dir, tmp_path, page):
    title = "Dialogs " + os.path.basename(str(tmp_path))
    (app_dir / "webapp" / "connections.html").write_text(page.format(title=title))
    process = run_brellwick(app_dir, tmp_path, [OFFSCREEN])
    wait_for(lambda: window_ids_named(title), "the main window never showed the page title")
    return process, window_ids_named(title)[0]


def stop(process):
    if process.poll() is None:
        process.kill()
    process.communicate()


def answered(window_id):
    """The title the page last set on the main window; "" once it is gone."""
    out = subprocess.run(["xwininfo", "-id", hex(window_id)], capture_output=True, text=True).stdout
    # The title may hold quotes: it runs from the first quote to the line's last.
    first = next((line for line in out.splitlines() if "Window id:" in line), "")
    return first[first.index('"') + 1:first.rindex('"')] if first.count('"') >= 2 else ""


# (dialog, its buttons left to right, what the user does, the page's answer)
ANSWERS = [
    ("alert", 1, ("keys", [("Return",)]), "none"),
    ("alert", 1, ("click", 0), "none"),
    ("confirm", 2, ("keys", [("Return",)]), True),
    ("confirm", 2, ("keys", [("Escape",)]), False),
    ("confirm", 2, ("keys", [("Shift_L", "Tab"), ("Return",)]), False),
    ("confirm", 2, ("click", 0), False),
    ("confirm", 2, ("click", 1), True),
    ("prompt", 2, ("keys", [("BackSpace",), ("4",), ("2",), ("Return",)]), "42"),
    ("prompt", 2, ("keys", [("Escape",)]), None),
    ("prompt", 2, ("keys", [("Tab",), ("Return",)]), None),  # Tab from the field to Cancel
    ("prompt", 2, ("click", 1), "x"),
]


def test_script_dialogs_are_answered_by_keys_and_clicks(app_dir, tmp_path):
    steps = [[kind, f"Question {i}"] for i, (kind, *_rest) in enumerate(ANSWERS)]
    process, window = start(app_dir, tmp_path, SEQUENCE_PAGE.replace("{steps}", json.dumps(steps)))
    try:
        for i, (kind, buttons, (how, what), expected) in enumerate(ANSWERS):
            box = wait_for_dialog()
            if how == "keys":
                press_keys(window, *what)
            else:
                click(*button_point(box, what, buttons))
            want = f"answer {i} {json.dumps(expected)}"
            wait_for(lambda: answered(window) == want,
                     f"{kind} answered by {how} {what}: the title is {answered(window)!r}, "
                     f"not {want!r}", timeout=15)
            wait_for(lambda: not dimmed(pixel(5, 5)), f"the {kind} stays drawn after its answer",
                     timeout=15)
    finally:
        stop(process)


def ask_to_leave(app_dir, tmp_path):
    """The program on a page that asks before it is left, with the question
    shown after a close of the window; (process, window, dialog box)."""
    tmp_path.mkdir(exist_ok=True)
    process, window = start(app_dir, tmp_path, LEAVE_PAGE)
    wait_for(lambda: page_background(pixel(WIDTH // 2, HEIGHT // 2)), "the page is not drawn")
    click(100, 100)  # the engine asks only on a page the user has touched
    time.sleep(0.3)
    request_close(window)
    return process, window, wait_for_dialog()


def test_leave_page_question_stays_by_escape_or_stay(app_dir, tmp_path):
    for i, answer in enumerate(["Escape", "Stay on Page"]):
        process, window, box = ask_to_leave(app_dir, tmp_path / str(i))
        try:
            if answer == "Escape":
                press_keys(window, ("Escape",))
            else:
                click(*button_point(box, 0, 2))
            wait_for(lambda: not dimmed(pixel(5, 5)), f"{answer}: the question stays", timeout=15)
            time.sleep(1)  # a page being left would end the program within this
            assert process.poll() is None, f"{answer}: the program ended"
            assert answered(window), f"{answer}: the window went away"
        finally:
            stop(process)


def test_leave_page_question_leaves_by_return_or_leave(app_dir, tmp_path):
    for i, answer in enumerate(["Return", "Leave Page"]):
        process, window, box = ask_to_leave(app_dir, tmp_path / str(i))
        try:
            if answer == "Return":
                press_keys(window, ("Return",))
            else:
                click(*button_point(box, 1, 2))
            _, err = process.communicate(timeout=END_TIMEOUT)
            assert process.returncode == 0, f"{answer}: {err.decode(errors='replace')}"
        finally:
            stop(process)
