"""Desktop host figures: query round trip, a big answer, start-up to first
paint, memory; each beside its reference, measured in the same run.

    xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 bench/host_bench.py [build-folder] [--start-only]

--start-only measures start-up and memory alone (no WebDriver session).

Round trip: a page under vokra://webapp/ sends queries one after another
(each awaited before the next) and times them with performance.now(); the
figure is the median over all queries of batches of 100, since the page's
clock may be coarser than one query.

Big answer: the page fills the connection history with 100,000 rows and
times ExecuteSelectQuery of all of them, from the request to its callback;
after each page run the sqlite3 shell prints the same rows as JSON from the
same file, and the figure is the ratio of the two medians.

Start-up: brellwick is spawned directly (no WebDriver) on a copy of the web
application whose start page carries a small probe. The probe takes the
start page's first-contentful-paint entry (or, where the engine has none, the
second animation frame after the first one, i.e. a frame that was painted),
adds it to performance.timeOrigin and stores that wall-clock time in the
connection database through the page's own ExecuteQuery command; the harness
subtracts the wall-clock time taken just before spawning the process. The
reference is bench_bare_window, a bare engine window whose small page
carries the same probe and reports through a script message; the two start
in turn, so the ratio holds even when the machine's load moves.

Memory: once the probe has reported and the program has sat idle for a
moment, the proportional set size (smaps_rollup) of brellwick and all its
descendants (WebKitWebProcess, WebKitNetworkProcess...) is summed. PSS
divides shared libraries among every program using them, so it only means
something with no other WebKit program running; the private dirty memory
beside it does not depend on that.
"""
import contextlib
import json
import os
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from proc_tree import descendants, process_name  # noqa: E402
STARTS = 9  # start-up medians move by a tenth over five starts
QUERY_BATCHES = 20
QUERY_BATCH_SIZE = 100
TARGET_ROUND_TRIP_MS = 0.15
BIG_ROWS = 100000
BIG_ROUNDS = 5
TARGET_BIG_ANSWER_RATIO = 2.0
TARGET_FIRST_PAINT_RATIO = 0.8
TARGET_MEMORY_MIB = 150

STORE_IN_DATABASE = """
  function store(paintedAt, how) {
    var row = JSON.stringify({paint: paintedAt, how: how, origin: performance.timeOrigin});
    // Retried: the harness reading the file may hold it for a moment.
    window.cefQuery({request: 'ExecuteQuery:' + JSON.stringify({query:
        "CREATE TABLE IF NOT EXISTS bench_probe(value TEXT); INSERT INTO bench_probe VALUES('" +
        row + "')"}), onFailure: function () {
          setTimeout(function () { store(paintedAt, how); }, 100);
        }});
  }"""

# The bare window has no query bridge; its page reports by a script message.
STORE_BY_MESSAGE = """
  function store(paintedAt, how) {
    window.webkit.messageHandlers.paint.postMessage(
        {paint: paintedAt, how: how, origin: performance.timeOrigin});
  }"""

PROBE = """<script>
(function () {STORE
  function fromAnimationFrames() {
    requestAnimationFrame(function () {
      requestAnimationFrame(function (t) { store(performance.timeOrigin + t, 'frame'); });
    });
  }
  try {
    new PerformanceObserver(function (list, observer) {
      var entry = list.getEntries().filter(function (e) {
        return e.name === 'first-contentful-paint' || e.name === 'first-paint';
      })[0];
      if (!entry) return;
      observer.disconnect();
      store(performance.timeOrigin + entry.startTime, entry.name);
    }).observe({type: 'paint', buffered: true});
  } catch (e) {
    fromAnimationFrames();
  }
})();
</script>"""


BARE_PAGE = """<!doctype html><html><head><title>Bare</title>
PROBE</head><body><h1>Tolvastra</h1><p>A small page.</p></body></html>"""


def find_build(argv):
    given = Path(argv[1]) if len(argv) > 1 else Path("build")
    for candidate in (given, REPO / given):
        if (candidate / "brellwick").is_file():
            return candidate.resolve()
    sys.exit(f"brellwick is not built in {given}")


def memory_kib(pid):
    """(Pss, Rss, private dirty) of one process in KiB, from smaps_rollup. The
    private dirty pages (the process's own data) do not depend on what other
    programs share; library pages, even those only this process maps, do."""
    values = {}
    try:
        for line in (Path("/proc") / str(pid) / "smaps_rollup").read_text().splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0] in ("Pss:", "Rss:", "Private_Dirty:"):
                values[parts[0]] = int(parts[1])
    except OSError:
        pass
    return values.get("Pss:", 0), values.get("Rss:", 0), values.get("Private_Dirty:", 0)


def probe_webapp(work):
    """work/webapp: a copy of the repository's web application with a probed
    start page. A copy, not links: the program refuses files whose real path
    lies outside the web application's folder, so linked styles and scripts
    would not load and the start page would paint without them."""
    webapp = work / "webapp"
    shutil.copytree(REPO / "webapp", webapp)
    page = (REPO / "webapp" / "connections.html").read_text()
    probe = PROBE.replace("STORE", STORE_IN_DATABASE)
    (webapp / "connections.html").write_text(page.replace("</head>", probe + "\n</head>", 1))


def read_probe(database):
    if not database.is_file():
        return None
    try:
        with sqlite3.connect(database.resolve().as_uri() + "?mode=ro", uri=True, timeout=1) as db:
            row = db.execute("SELECT value FROM bench_probe").fetchone()
    except sqlite3.Error:
        return None
    return json.loads(row[0]) if row else None


def stop(process):
    pids = descendants(process.pid)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    for pid in pids[1:]:  # web processes normally end with their parent
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def measure_start(build, root, bare=False, extra_env=None):
    """One start of brellwick (or of the bare engine window): (milliseconds to
    first paint, how, PSS KiB, RSS KiB, per process, ms to navigation start)."""
    work = Path(tempfile.mkdtemp(dir=root))
    env = dict(os.environ, XDG_DATA_HOME=str(work / "data"), XDG_CONFIG_HOME=str(work / "config"),
               XDG_CACHE_HOME=str(work / "cache"), **(extra_env or {}))
    if bare:
        page = work / "bare.html"
        page.write_text(BARE_PAGE.replace("PROBE", PROBE.replace("STORE", STORE_BY_MESSAGE)))
        command = [str(build / "bench" / "bench_bare_window"), page.as_uri()]
    else:
        probe_webapp(work)
        command = [str(build / "brellwick")]
    errors = open(work / "stderr.txt", "w")
    spawned_at = time.time()
    process = subprocess.Popen(command, cwd=work, env=env, stdout=subprocess.PIPE,
                               stderr=errors, text=True)
    try:
        deadline = time.monotonic() + 60
        probe = None
        while probe is None:
            if process.poll() is not None or time.monotonic() > deadline:
                errors.close()
                raise RuntimeError(
                    f"the start page never reported its first paint (exit code "
                    f"{process.poll()}); the program wrote:\n"
                    + (work / "stderr.txt").read_text(errors="replace")[-3000:])
            if bare:
                probe = json.loads(process.stdout.readline())
                continue
            time.sleep(0.05)
            probe = next((read_probe(db) for db in (work / "data").rglob("database.sqlite")),
                         None)
        time.sleep(2)  # let start-up work settle before weighing the processes
        per_process = [(process_name(pid) or "?", *memory_kib(pid)) for pid in descendants(process.pid)]
    finally:
        stop(process)
        errors.close()
    shutil.rmtree(work, ignore_errors=True)
    pss = sum(p[1] for p in per_process)
    rss = sum(p[2] for p in per_process)
    dirty = sum(p[3] for p in per_process)
    return (probe["paint"] - spawned_at * 1000, probe["how"], pss, rss, per_process,
            probe["origin"] - spawned_at * 1000, dirty)


ROUND_TRIPS = """
const done = arguments[arguments.length - 1];
const [request, batches, size] = arguments;
let successes = 0, failures = 0, lastCode = null;
const ask = () => new Promise((resolve) => window.cefQuery({
  request,
  onSuccess: () => { successes++; resolve(); },
  onFailure: (code) => { failures++; lastCode = code; resolve(); }}));
(async () => {
  for (let i = 0; i < 200; i++) await ask();  // warm up
  successes = failures = 0;
  const perQuery = [];
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    for (let i = 0; i < size; i++) await ask();
    perQuery.push((performance.now() - start) / size);
  }
  let tick = Infinity;
  for (let i = 0, last = performance.now(); i < 100000 && tick === Infinity; i++) {
    const now = performance.now();
    if (now !== last) tick = now - last;
  }
  done({perQuery, successes, failures, lastCode, tick});
})();
"""


@contextlib.contextmanager
def webdriver_session(build, root):
    """(session, data folder): brellwick --automation on a tiny web
    application under |root|, showing vokra://webapp/probe.html."""
    from conftest import webdriver_session as e2e_session

    work = Path(tempfile.mkdtemp(dir=root))
    (work / "webapp").mkdir()
    (work / "webapp" / "connections.html").write_text("<!doctype html><title>Bench</title>start")
    (work / "webapp" / "probe.html").write_text("<!doctype html><title>Probe</title>probe")
    try:
        with e2e_session(build / "brellwick", work, work, work / "webdriver.log") as session:
            session.set_script_timeout(300)
            session.get("vokra://webapp/probe.html")
            yield session, work / "data"
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure_round_trips(session):
    results = {}
    for request, expect_success in (("NoSuchCommand", False), ("CheckFirstRun", True),
                                     ("GetVersionInfo", True)):
        run = session.execute_async_script(ROUND_TRIPS, request, QUERY_BATCHES,
                                           QUERY_BATCH_SIZE)
        answered = run["successes"] if expect_success else run["failures"]
        if answered != QUERY_BATCHES * QUERY_BATCH_SIZE:
            raise RuntimeError(f"{request}: unexpected answers {run}")
        results[request] = run
    return results


# The same history rows as bench_select_json: some unnamed, some names that
# need escapes, serial and TCP connections mixed.
FILL_HISTORY = (
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {last}) "
    "INSERT INTO connections (ConnectionName, Port, Speed, Parity, StopBits, Timeout, MinAddr, "
    "MaxAddr, DevicesCount, IsAuto, IsFav, Timestamp, IsSuccessful) SELECT "
    "CASE WHEN i % 3 = 0 THEN NULL ELSE 'Pump \"' || (i % 97) || '\" line\\A' END, "
    "CASE WHEN i % 5 = 0 THEN '192.168.1.' || (i % 250) ELSE '/dev/ttyUSB' || (i % 4) END, "
    "CASE WHEN i % 5 = 0 THEN 502 ELSE 19200 END, CASE WHEN i % 5 = 0 THEN '@' ELSE 'E' END, "
    "1 + i % 2, 500, 1, 1 + i % 247, i % 8, i % 2, i % 7 = 0, 1700000000 + i * 60, "
    "i % 8 != 0 FROM n")

BIG_ANSWER = """
const done = arguments[arguments.length - 1];
const [fill, select, runs, expected] = arguments;
const ask = (request) => new Promise((resolve, reject) => window.cefQuery({
  request, onSuccess: resolve, onFailure: (code, text) => reject(new Error(text))}));
(async () => {
  await ask('ExecuteQuery:' + JSON.stringify({query: fill}));
  const request = 'ExecuteSelectQuery:' + JSON.stringify({query: select});
  const times = [], parses = [];
  let length = 0;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const text = await ask(request);
    const answered = performance.now();
    length = text.length;
    const rows = JSON.parse(text).results.length;
    parses.push(performance.now() - answered);
    times.push(answered - start);
    if (rows !== expected) throw new Error('rows: ' + rows);
  }
  done({times, parses, length});
})().catch((e) => done({error: String(e)}));
"""


def time_shell(database, select):
    """Seconds for the sqlite3 shell to print |select| as JSON."""
    start = time.monotonic()
    subprocess.run(["sqlite3", "-json", str(database), select], check=True,
                   stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def measure_big_answer(session, data):
    """Page time of ExecuteSelectQuery for BIG_ROWS rows, beside the shell's
    time for the same rows, alternating so both see the same machine."""
    select = "SELECT * FROM connections"
    pages, parses, shells, length = [], [], [], 0
    for round_ in range(BIG_ROUNDS):
        fill = FILL_HISTORY.replace("{last}", str(BIG_ROWS - 1)) if round_ == 0 else "SELECT 1"
        run = session.execute_async_script(BIG_ANSWER, fill, select, 1, BIG_ROWS)
        if "error" in run:
            raise RuntimeError("big answer: " + run["error"])
        pages += run["times"]
        parses += run["parses"]
        length = run["length"]
        database = next(data.rglob("database.sqlite"))
        shells.append(time_shell(database, select) * 1000)
    return statistics.median(pages), statistics.median(parses), statistics.median(shells), length


def verdict(value, target):
    return "ok" if value <= target else "MISSED"


def report_bridge(build, root):
    """Round trip and big answer, through one WebDriver session."""
    with webdriver_session(build, root) as (session, data):
        runs = measure_round_trips(session)
        page, parse, shell, length = measure_big_answer(session, data)
    print(f"query round trip, page -> host -> page, {QUERY_BATCHES} x {QUERY_BATCH_SIZE} "
          "sequential queries each:")
    for request, run in runs.items():
        median = statistics.median(run["perQuery"])
        print(f"  {request:15s} median {median:.4f} ms  (batches {min(run['perQuery']):.4f}"
              f"..{max(run['perQuery']):.4f} ms, page clock tick {run['tick']:.4f} ms)"
              f"  target <= {TARGET_ROUND_TRIP_MS} ms: "
              f"{verdict(median, TARGET_ROUND_TRIP_MS)}")

    ratio = page / shell
    print(f"big answer, ExecuteSelectQuery of {BIG_ROWS} rows ({length / 1e6:.1f} M chars), "
          f"request to the page's callback: median {page:.0f} ms of {BIG_ROUNDS}; reference "
          f"sqlite3 -json shell {shell:.0f} ms; ratio {ratio:.2f}  target <= "
          f"{TARGET_BIG_ANSWER_RATIO}x: {verdict(ratio, TARGET_BIG_ANSWER_RATIO)}")
    print(f"  then JSON.parse in the page: median {parse:.0f} ms (not part of the figure)")


def other_webkit_processes():
    """Pids of WebKit processes running now (process names are cut at 15
    characters, so the command lines are matched)."""
    found = subprocess.run(["pgrep", "-f", "WebKit(Web|Network|GPU)Process"],
                           capture_output=True, text=True, check=False)
    return [int(pid) for pid in found.stdout.split()]


def report_starts(build, root):
    """Start-up and memory, beside the bare engine window."""
    # Other WebKit programs share the engine's pages and make PSS look
    # smaller: their number is printed, and memory is not judged beside them.
    others = other_webkit_processes()
    # Alternating starts, so both see the same machine.
    starts, bare_starts = [], []
    for _ in range(STARTS):
        bare_starts.append(measure_start(build, root, bare=True))
        starts.append(measure_start(build, root))
    paints = [s[0] for s in starts]
    bare_paints = [s[0] for s in bare_starts]
    first_paint = statistics.median(paints)
    bare_paint = statistics.median(bare_paints)
    ratio = first_paint / bare_paint
    print(f"process start to first paint of the start page ({starts[0][1]}), {STARTS} starts: "
          f"median {first_paint:.0f} ms (range {min(paints):.0f}..{max(paints):.0f}); "
          f"reference bare engine window {bare_paint:.0f} ms (range {min(bare_paints):.0f}.."
          f"{max(bare_paints):.0f}); ratio {ratio:.2f}  target <= "
          f"{TARGET_FIRST_PAINT_RATIO}x: {verdict(ratio, TARGET_FIRST_PAINT_RATIO)}")
    print(f"  of which before the start page's navigation began (process start-up, web "
          f"process launch): median {statistics.median(s[5] for s in starts):.0f} ms "
          f"(bare window {statistics.median(s[5] for s in bare_starts):.0f} ms)")
    pss = statistics.median(s[2] for s in starts) / 1024
    rss = statistics.median(s[3] for s in starts) / 1024
    bare_pss = statistics.median(s[2] for s in bare_starts) / 1024
    judged = (verdict(pss, TARGET_MEMORY_MIB) if not others else
              f"not judged: {len(others)} other WebKit processes were running")
    print(f"memory after start-up, all processes: PSS {pss:.0f} MiB (RSS sum {rss:.0f} MiB)"
          f"; reference bare engine window {bare_pss:.0f} MiB  target <= {TARGET_MEMORY_MIB} "
          f"MiB alone: {judged}")
    print(f"  other WebKit processes running before the starts: {len(others)}; load average "
          f"now {os.getloadavg()[0]:.2f}")
    dirty = statistics.median(s[6] for s in starts) / 1024
    bare_dirty = statistics.median(s[6] for s in bare_starts) / 1024
    print(f"  private dirty memory (unaffected by sharing): {dirty:.0f} MiB; bare engine "
          f"window {bare_dirty:.0f} MiB")
    for name, process_pss, process_rss, process_dirty in starts[-1][4]:
        print(f"  {name:20s} PSS {process_pss / 1024:6.1f} MiB  RSS {process_rss / 1024:6.1f} "
              f"MiB  private dirty {process_dirty / 1024:6.1f} MiB")


def main():
    start_only = "--start-only" in sys.argv
    build = find_build([a for a in sys.argv if a != "--start-only"])
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run under xvfb-run -a")
    # Every figure depends on how busy the machine is; say how busy it was.
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory(prefix="host-bench-") as root:
        root = Path(root)
        if not start_only:
            report_bridge(build, root)
        report_starts(build, root)


if __name__ == "__main__":
    main()
