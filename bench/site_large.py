"""A site project of 10 lines of 247 starters (2470, about 8 MB) in the real
program: opening it to the painted device table beside a bare page building
the same table from the same file, a keystroke in a tag field, and saving
it beside writing the same bytes with fsync and a rename.

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 bench/site_large.py [build]
"""
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "bench"))

LINES, STARTERS = 10, 247
TARGETS = {"open": 1.5, "edit_ms": 16.0, "save": 2.0}

PAINTED = """
const done = arguments[arguments.length - 1];
const want = arguments[0];
const check = () => {
  if (document.querySelectorAll('#site-devices-body tr').length === want) {
    requestAnimationFrame(() => setTimeout(() => done(performance.now()), 0));
  } else setTimeout(check, 5);
};
check();"""

# The same table, from the same file, with nothing of the program's page.
BARE = """
const done = arguments[arguments.length - 1];
const start = performance.now();
window.cefQuery({request: 'SiteFileRead:' + JSON.stringify({path: arguments[0]}), onFailure: (c, m) => done(-1),
  onSuccess: (answer) => {
    const project = JSON.parse(JSON.parse(answer).text);
    const body = document.createElement('tbody');
    project.devices.forEach((d, i) => {
      const row = body.insertRow();
      for (const m of ['tag', 'location', 'notes']) { const input = document.createElement('input'); input.value = d[m]; row.insertCell().append(input); }
      for (const v of [d.line, d.address, d.model, Object.keys(d.settings).length, '']) row.insertCell().textContent = v;
    });
    const table = document.createElement('table');
    table.append(body);
    document.body.replaceChildren(table);
    requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
  }});"""

EDIT = """
const input = document.getElementById(arguments[0]);
const times = [];
for (let i = 0; i < 50; i++) {
  const start = performance.now();
  input.value = 'P-' + i;
  input.dispatchEvent(new Event('input', {bubbles: true}));
  times.push(performance.now() - start);
}
return times;"""

SAVE = """
const done = arguments[arguments.length - 1];
const status = document.getElementById('site-status');
const start = performance.now();
new MutationObserver((m, o) => { if (status.dataset.kind === 'ok') { o.disconnect(); done(performance.now() - start); } })
  .observe(status, {childList: true, subtree: true, characterData: true, attributes: true});
document.getElementById('site-save').click();"""


def fsync_write_ms(path, data):
    start = time.perf_counter()
    temp = path.with_suffix(".tmp")
    with open(temp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temp, path)
    folder = os.open(path.parent, os.O_RDONLY)
    os.fsync(folder)
    os.close(folder)
    return (time.perf_counter() - start) * 1000


def painted_ms(driver):
    """performance.now() of the first frame with the whole table, on the page
    being loaded (the script may first meet the page being left)."""
    from selenium.common.exceptions import NoSuchFrameException
    for _ in range(50):
        try:
            if "site.html" in driver.current_url:
                return driver.execute_async_script(PAINTED, LINES * STARTERS)
        except NoSuchFrameException:
            pass
        time.sleep(0.05)
    raise RuntimeError("the project page did not load")


def verdict(ok):
    return "ok" if ok else "MISSED"


def main():
    if len(sys.argv) > 1:
        os.environ["TOLVASTRA_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())
    from dashboard_poll import program_session
    from journey_pages import start_page
    from site_project import large_project_text

    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        path = root / "large.tvsite"
        path.write_text(large_project_text(LINES, STARTERS))
        size_mb = path.stat().st_size / 1e6
        with program_session(root) as driver:
            driver.set_script_timeout(300)
            start_page(driver)
            opens, bares = [], []
            for _ in range(3):
                driver.execute_script("sessionStorage.setItem('tolvastra.siteOpenPath', arguments[0]);"
                                      "location.href = 'site.html';", str(path))
                opens.append(painted_ms(driver))
                bares.append(driver.execute_async_script(BARE, str(path)))
                driver.get("vokra://webapp/connections.html")
            driver.get("vokra://webapp/site.html")  # the project the program keeps
            painted_ms(driver)
            edits = driver.execute_script(EDIT, f"device-{LINES * STARTERS - 1}-tag")
            saves = [driver.execute_async_script(SAVE) for _ in range(3)]
        data = path.read_bytes()
        writes = [fsync_write_ms(root / "copy.tvsite", data) for _ in range(3)]
    open_ms, bare_ms = statistics.median(opens), statistics.median(bares)
    edit_ms = max(edits)
    save_ms, write_ms = statistics.median(saves), statistics.median(writes)
    print(f"site_large: {LINES} x {STARTERS} starters, {size_mb:.1f} MB")
    print(f"  open to painted table: {open_ms:.0f} ms (page load included); bare page, same table: {bare_ms:.0f} ms;"
          f" ratio {open_ms / bare_ms:.2f} (target <= {TARGETS['open']}) {verdict(open_ms / bare_ms <= TARGETS['open'])}")
    print(f"  tag keystroke: median {statistics.median(edits):.2f} ms, max {edit_ms:.2f} ms over {len(edits)}"
          f" (target <= {TARGETS['edit_ms']} ms) {verdict(edit_ms <= TARGETS['edit_ms'])}")
    print(f"  save: {save_ms:.0f} ms; the same bytes written with fsync and rename: {write_ms:.0f} ms;"
          f" ratio {save_ms / write_ms:.2f} (target <= {TARGETS['save']}) {verdict(save_ms / write_ms <= TARGETS['save'])}")


if __name__ == "__main__":
    main()
