"""window.cefQuery / cefQueryCancel as pages see them, through the real host."""
import pytest

CANCELED = [-1, "The query has been canceled"]

# Runs one query and resolves with ["ok", text] or ["fail", code, text].
QUERY_SCRIPT = """
const done = arguments[arguments.length - 1];
window.cefQuery({request: arguments[0],
                 onSuccess: (text) => done(["ok", text]),
                 onFailure: (code, text) => done(["fail", code, text])});
"""


def page(app_dir, name, body="", title="Probe"):
    (app_dir / "webapp" / name).write_text(
        f"<!doctype html><title>{title}</title><body>{body}</body>")
    return f"vokra://webapp/{name}"


def test_unknown_command_fails_with_cancellation_answer(brellwick, app_dir):
    brellwick.get(page(app_dir, "probe.html"))
    assert brellwick.execute_async_script(QUERY_SCRIPT, "NoSuchCommand:{\"a\":1}") == \
        ["fail"] + CANCELED


def test_web_application_commands_answer_only_under_webapp(brellwick, app_dir):
    brellwick.get(page(app_dir, "probe.html"))
    inside = brellwick.execute_async_script(QUERY_SCRIPT, "CheckFirstRun")
    assert inside[0] == "ok"
    brellwick.get("about:blank")
    assert brellwick.execute_async_script(QUERY_SCRIPT, "CheckFirstRun") == ["fail"] + CANCELED


@pytest.mark.parametrize("call, message", [
    ("window.cefQuery()", "Invalid arguments; expecting a single object"),
    ("window.cefQuery('CheckFirstRun')", "Invalid arguments; expecting a single object"),
    ("window.cefQuery({request: 'a'}, {})", "Invalid arguments; expecting a single object"),
    ("window.cefQuery({})",
     "Invalid arguments; object member 'request' is required and must have type string"),
    ("window.cefQuery({request: 5})",
     "Invalid arguments; object member 'request' is required and must have type string"),
    ("window.cefQuery({request: 'a', onSuccess: 1})",
     "Invalid arguments; object member 'onSuccess' must have type function"),
    ("window.cefQuery({request: 'a', onFailure: 'x'})",
     "Invalid arguments; object member 'onFailure' must have type function"),
    ("window.cefQuery({request: 'a', persistent: 1})",
     "Invalid arguments; object member 'persistent' must have type boolean"),
    ("window.cefQueryCancel('1')", "Invalid arguments; expecting a single integer"),
    ("window.cefQueryCancel(1.5)", "Invalid arguments; expecting a single integer"),
    ("window.cefQueryCancel()", "Invalid arguments; expecting a single integer"),
])
def test_wrong_arguments_raise_exact_texts(brellwick, app_dir, call, message):
    brellwick.get(page(app_dir, "probe.html"))
    result = brellwick.execute_script(
        f"try {{ {call}; return 'no exception'; }} catch (e) {{ return e.message; }}")
    assert result == message


def test_answers_reach_the_page_after_it_moved_to_another_web_process(brellwick, app_dir):
    # Another site gets another web process, whose page opens its own channel
    # to the program; each answer must reach the page that asked.
    brellwick.get(page(app_dir, "probe.html"))
    assert brellwick.execute_async_script(QUERY_SCRIPT, "CheckFirstRun")[0] == "ok"
    brellwick.get("vokra://tests/request?probe=1")
    assert brellwick.execute_async_script(QUERY_SCRIPT, "CheckFirstRun") == ["fail"] + CANCELED
    brellwick.get(page(app_dir, "probe.html"))
    assert brellwick.execute_async_script(QUERY_SCRIPT, "CheckFirstRun")[0] == "ok"


def test_cancel_is_true_once_and_the_page_hears_nothing(brellwick, app_dir):
    brellwick.get(page(app_dir, "probe.html"))
    # The cancelled query's answer would arrive before the second query's,
    # since both travel the same ordered channel.
    result = brellwick.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const heard = [];
        const id = window.cefQuery({request: 'NoSuchCommand',
                                    onSuccess: () => heard.push('success'),
                                    onFailure: () => heard.push('failure')});
        const first = window.cefQueryCancel(id);
        const second = window.cefQueryCancel(id);
        const reserved = window.cefQueryCancel(0);
        const unknown = window.cefQueryCancel(id + 1000);
        window.cefQuery({request: 'NoSuchCommand',
                         onFailure: () => done([typeof id, id > 0, first, second, reserved,
                                                unknown, heard])});
    """)
    assert result == ["number", True, True, False, False, False, []]


def test_query_ids_are_distinct_positive_integers(brellwick, app_dir):
    brellwick.get(page(app_dir, "probe.html"))
    ids = brellwick.execute_script(
        "return [1, 2, 3].map(() => window.cefQuery({request: 'NoSuchCommand'}));")
    assert len(set(ids)) == 3 and all(isinstance(i, int) and i > 0 for i in ids)


def test_cookies_work_and_persist_on_vokra_pages(brellwick, app_dir):
    brellwick.get(page(app_dir, "one.html"))
    brellwick.execute_script("document.cookie = 'lang=de; path=/'; document.cookie = 'x=1';"
                             "document.cookie = 'x=; max-age=0';")
    assert brellwick.execute_script("return document.cookie") == "lang=de"
    brellwick.get(page(app_dir, "two.html"))
    assert brellwick.execute_script("return document.cookie") == "lang=de"


# Long requests and answers take another path between the processes than
# short ones; both must arrive character for character.
LONG_TEXT_SCRIPT = """
const done = arguments[arguments.length - 1];
const [unit, times] = arguments;
const text = unit.repeat(times);
const ask = (command, arg) => new Promise((resolve, reject) => window.cefQuery({
  request: command + ':' + JSON.stringify(arg), onSuccess: resolve,
  onFailure: (code, message) => reject(new Error(message))}));
(async () => {
  await ask('ExecuteQuery', {query: "CREATE TABLE long_texts (t TEXT); " +
                                   "INSERT INTO long_texts VALUES ('" + text + "')"});
  const answer = await ask('ExecuteSelectQuery',
                           {query: 'SELECT t, length(t) AS n FROM long_texts'});
  const row = JSON.parse(answer).results[0];
  done([answer.length, row.t === text, row.n]);
})().catch((e) => done(String(e)));
"""


@pytest.mark.parametrize("unit, times", [
    ('Pumpe "Nord" \u00e4\u20ac\U0001F600 \\ ', 4000),  # multi-byte characters, escapes
    ("x", 15990),  # just under the long-text threshold with the JSON around it
    ("x", 16010),
    # Longer than one piece of the page's side: cut between characters, never inside one.
    ('Pumpe "Nord" \u00e4\u20ac\U0001F600 \\ ', 300000),
])
def test_long_requests_and_answers_arrive_intact(brellwick, app_dir, unit, times):
    brellwick.get(page(app_dir, "probe.html"))
    length, equal, count = brellwick.execute_async_script(LONG_TEXT_SCRIPT, unit, times)
    assert equal and count == str(len(unit) * times) and length > len(unit) * times
