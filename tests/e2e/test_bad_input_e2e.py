"""Bad input from a page never brings the program down: huge requests, NUL
bytes, a flood of queries in flight, and a page leaving with queries pending."""
import pytest

from conftest import wait_until

CANCELED = [-1, "The query has been canceled"]
SELECT_FAILED = [0, "An error occurred while executing the select query"]

# Runs one query and resolves with ["ok", text] or ["fail", code, text].
QUERY_SCRIPT = """
const done = arguments[arguments.length - 1];
window.cefQuery({request: arguments[0],
                 onSuccess: (text) => done(["ok", text]),
                 onFailure: (code, text) => done(["fail", code, text])});
"""


def page(app_dir, name, title="Probe"):
    (app_dir / "webapp" / name).write_text(f"<!doctype html><title>{title}</title><p>{name}")
    return f"vokra://webapp/{name}"


def still_answers(brellwick):
    assert brellwick.execute_async_script(QUERY_SCRIPT, "CheckFirstRun")[0] == "ok"


@pytest.fixture
def probe(brellwick, app_dir):
    brellwick.set_script_timeout(120)
    brellwick.get(page(app_dir, "probe.html"))
    return brellwick


def test_ten_mebibyte_requests_are_answered_whole(probe):
    # A select of a 10 MiB literal carries 10 MiB to the host and back.
    result = probe.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const size = 10 * 1024 * 1024;
        const text = 'x'.repeat(size - 1) + 'y';
        const sql = JSON.stringify({query: "SELECT '" + text + "' AS v"});
        window.cefQuery({request: 'ExecuteSelectQuery:' + sql,
            onSuccess: (answer) => {
                let v = null;
                try { v = JSON.parse(answer).results[0].v; } catch (e) { v = String(e); }
                window.cefQuery({request: 'NoSuchCommand:' + text,
                    onFailure: (code, message) =>
                        done([v.length === size && v === text, code, message])});
            },
            onFailure: (code, message) => done(['select failed', code, message])});
    """)
    assert result == [True] + CANCELED
    still_answers(probe)


# Requests are put together inside the page, so nothing but the bridge sits
# between the page's text and the host.
SELECT_SEVEN = '''ExecuteSelectQuery:{"query":"SELECT 7 AS v"}'''
NUL = "String.fromCharCode(0)"


@pytest.mark.parametrize("request_expression, answer", [
    (f"'{SELECT_SEVEN}'", ["ok", '{"results":[{"v":"7"}]}']),
    # The host sees the trailing NUL, so the argument is no JSON text; a
    # request cut at the NUL would have been answered with the row.
    (f"'{SELECT_SEVEN}' + {NUL}", ["fail"] + SELECT_FAILED),
    (f"'GetVersionInfo' + {NUL} + {NUL} + 'tail'", ["ok", "Tolvastra ("]),
    # A lone surrogate has no UTF-8 form; the request still reaches the host.
    (f"'CheckFirstRun:' + String.fromCharCode(0xD800) + {NUL}", ["ok", ""]),
])
def test_nul_bytes_reach_the_host_intact(probe, request_expression, answer):
    """|answer|: the exact failure, or "ok" and the start of the answer."""
    result = probe.execute_async_script(
        QUERY_SCRIPT.replace("request: arguments[0]", f"request: {request_expression}"))
    if answer[0] == "ok":
        assert result[0] == "ok" and result[1].startswith(answer[1]), result
    else:
        assert result == answer
    still_answers(probe)


def test_a_thousand_queries_in_flight_are_all_answered(probe):
    result = probe.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const kinds = ['NoSuchCommand:{}', 'CheckFirstRun', 'GetVersionInfo',
                       'ExecuteSelectQuery:{"query":"SELECT 1 AS v"}'];
        const total = 1000;
        const answers = new Map();
        const ids = new Set();
        const wrong = [];
        let count = 0;
        const answer = (i, kind, outcome) => {
            if (answers.has(i)) wrong.push('twice ' + i);
            answers.set(i, outcome);
            const expectFailure = kind === 0;
            if ((outcome === 'fail') !== expectFailure) wrong.push(i + ' ' + outcome);
            if (++count === total) done({count, ids: ids.size, wrong});
        };
        for (let i = 0; i < total; i++) {
            const kind = i % kinds.length;
            ids.add(window.cefQuery({request: kinds[kind],
                                     onSuccess: () => answer(i, kind, 'ok'),
                                     onFailure: () => answer(i, kind, 'fail')}));
        }
    """)
    assert result == {"count": 1000, "ids": 1000, "wrong": []}
    still_answers(probe)


def test_leaving_a_page_with_queries_pending(probe, app_dir):
    # The subscription stays pending until a lost connection; the flood is
    # still on its way when the page goes. Callbacks of the old page leave a
    # mark in local storage, which the next page reads.
    next_page = page(app_dir, "next.html", title="Next")
    probe.execute_script("""
        localStorage.clear();
        const mark = (what) => localStorage.setItem('heard', (localStorage.getItem('heard') || '')
                                                             + what + ';');
        window.cefQuery({request: 'SubscribeLostConnection', persistent: true,
                         onSuccess: () => mark('subscription success'),
                         onFailure: (code, text) => mark('subscription ' + code + ' ' + text)});
        for (let i = 0; i < 300; i++)
            window.cefQuery({request: 'ExecuteSelectQuery:{"query":"SELECT 1 AS v"}'});
        const next = arguments[0];
        setTimeout(() => { location.href = next; }, 0);  // after the script has returned
    """, next_page)
    wait_until(probe, lambda d: d.title == "Next", "the next page did not load")
    # Answers travel in order: once this one is back, no older one is coming.
    still_answers(probe)
    assert probe.execute_script("return localStorage.getItem('heard')") is None
    still_answers(probe)


CONNECT_FAILED = "Error connecting with the given parameters\n"

# Each command given 200,000 opening brackets, built inside the page: once a
# recursive parse ended the whole program here. Each gets its own failure.
# (SetLanguage answers nothing and reloads the page; the unit tests cover it.)
@pytest.mark.parametrize("command, code, text_start", [
    ("ExecuteSelectQuery", 0, "An error occurred while executing the select query"),
    ("ExecuteInsertQuery", 0, "An error occurred while executing the insert query"),
    ("ExecuteQuery", 0, "An error occurred while executing the query"),
    ("PollPeriodWrite", 1, "Invalid PollPeriodWrite argument"),
    ("ReportSavePdf", 0, 'ReportSavePdf needs {"name": text}'),
    ("DeviceReadValues", 1, "Invalid DeviceReadValues argument: the argument nests"),
    ("DeviceStartMotor", 1, "Invalid DeviceStartMotor argument: the argument nests"),
    ("ModbusConnect", 0, CONNECT_FAILED + "[[["),
    ("ModbusAutoConnect", 0, "Automatic search not started: "),
])
@pytest.mark.parametrize("unit", ["[", '{"a":'])
def test_deeply_nested_arguments_get_the_commands_failure(probe, command, code, text_start, unit):
    result = probe.execute_async_script(
        QUERY_SCRIPT.replace("request: arguments[0]",
                             "request: arguments[0] + ':' + arguments[1].repeat(200000)"),
        command, unit)
    assert result[:2] == ["fail", code], result[:2]
    expected = text_start.replace("[[[", unit * 3)
    assert result[2].startswith(expected), result[2][:200]
    still_answers(probe)


def test_failure_texts_quoting_outside_bytes_arrive_as_valid_text(probe):
    # The parity is the first byte of the text, half of the letter Ã: the
    # failure quotes it, and the page gets a replacement character instead.
    argument = ('{"port":"/dev/null","baud_rate":9600,"parity":"\u00c3","stop_bits":1,'
                '"min_address":1,"max_address":1}')
    result = probe.execute_async_script(QUERY_SCRIPT, "ModbusConnect:" + argument)
    assert result == ["fail", 0, CONNECT_FAILED + argument +
                      "\nParity '\ufffd' is not one of N, E or O"], result
    still_answers(probe)


# Strings a page can make that once cut a request short or carry no UTF-8
# form: NUL, lone halves of a surrogate pair, control characters; built in
# the page with String.fromCharCode, so nothing but the bridge sits between.
HOSTILE_UNITS = {
    "nul": [0],
    "high surrogate": [0xD800],
    "low surrogate": [0xDFFF],
    "reversed pair": [0xDC00, 0xD800],
    "controls": [1, 0x1B, 0x7F, 0x85, 0x2028],
    "nul after a surrogate": [0xDBFF, 0],
}
# One or two commands of each family of the program's commands (commands
# that open a dialog or reload the page are left out); the arguments are
# sent as JSON, so the hostile text sits inside a JSON text, and raw.
HOSTILE_COMMANDS = [
    "ExecuteSelectQuery", "ExecuteQuery", "ExecuteInsertQuery",
    "ModbusConnect", "ModbusAutoConnect", "ManualConnect_QueryStatus", "GetDevicesJSON",
    "DeviceReadValues", "DeviceApplySettings", "DeviceStartMotor",
    "BusLogRead", "BusLogPause", "AdapterLatency", "WatchSerialPorts",
    "CheckFirstRun", "GetVersionInfo", "CheckPermissionLevel", "PollPeriodWrite",
    "SiteFileRead", "SiteFileWrite", "SiteFileRecent", "NoSuchCommand",
]

HOSTILE_SWEEP = """
const done = arguments[arguments.length - 1];
const [commands, units] = arguments;
const ask = (request) => new Promise((resolve) => {
  const timer = setTimeout(() => resolve('unanswered'), 10000);
  window.cefQuery({request,
                   onSuccess: () => { clearTimeout(timer); resolve('ok'); },
                   onFailure: () => { clearTimeout(timer); resolve('fail'); }});
});
(async () => {
  const unanswered = [];
  for (const [name, codes] of Object.entries(units)) {
    const bad = String.fromCharCode(...codes);
    for (const command of commands) {
      const requests = [
        command + ':{"query":"a' + bad + 'b","port":"x' + bad + '","path":"/tmp/x' + bad +
            '","device_address":1,"text":"' + bad + '"}',
        command + ':' + bad,
        command + bad + ':{}',
        command.slice(0, 3) + bad + command.slice(3),
      ];
      for (const request of requests) {
        if (await ask(request) === 'unanswered') unanswered.push(name + ' ' + JSON.stringify(request));
      }
    }
  }
  const still = await ask('CheckFirstRun');
  const timer = await new Promise((resolve) => setTimeout(() => resolve('fired'), 20));
  done({unanswered, still, timer});
})().catch((e) => done({error: String(e)}));
"""


def test_hostile_strings_in_every_command_family_are_all_answered(probe):
    probe.set_script_timeout(300)
    result = probe.execute_async_script(HOSTILE_SWEEP, HOSTILE_COMMANDS, HOSTILE_UNITS)
    assert result == {"unanswered": [], "still": "ok", "timer": "fired"}, result
    still_answers(probe)


@pytest.mark.parametrize("units, arrives", [
    ([0xD800], "\ufffd"),
    ([0xDC00, 0xD800], "\ufffd\ufffd"),
    ([0xD83D, 0xDE00], "\U0001F600"),  # a whole pair stays one character
    ([0, 1, 0x2028], "\x00\x01\u2028"),
])
def test_the_host_gets_the_whole_request_around_any_string(probe, units, arrives):
    # ModbusConnect quotes the argument it refused: what the host received.
    result = probe.execute_async_script(
        QUERY_SCRIPT.replace("request: arguments[0]",
                             "request: 'ModbusConnect:abc' + String.fromCharCode(...arguments[0])"
                             " + 'def'"), units)
    assert result[:2] == ["fail", 0]
    assert result[2].startswith(CONNECT_FAILED + "abc" + arrives + "def\n"), result[2]


def test_a_cookie_with_a_lone_surrogate_is_not_cut_short(probe):
    # Cut at the surrogate, the deletion below would set a session cookie.
    probe.execute_script("document.cookie = 'keep=1';"
                         "document.cookie = 'gone=1' + String.fromCharCode(0xD800) +"
                         " '; max-age=0';")
    assert probe.execute_script("return document.cookie") == "keep=1"


def test_a_request_past_the_limit_fails_in_the_page(probe):
    # The program takes no text of a web process past 32 MiB; the page hears
    # why at once instead of an answer to an emptied request.
    result = probe.execute_script("""
        try {
            window.cefQuery({request: 'NoSuchCommand:' + 'x'.repeat(32 * 1024 * 1024)});
            return 'sent';
        } catch (e) {
            return String(e.message);
        }
    """)
    assert result == "Invalid arguments; the request is longer than 32 MiB"
    still_answers(probe)
