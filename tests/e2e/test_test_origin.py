"""The built-in diagnostic pages at the reserved test origin."""
from conftest import wait_until

ORIGIN = "vokra://tests/"


def test_request_page_dumps_method_headers_and_post_data(brellwick):
    brellwick.get(ORIGIN + "request?probe=1")
    text = brellwick.find_element("tag name", "pre").text
    assert text.startswith("URL: vokra://tests/request?probe=1\nMethod: GET")
    posted = brellwick.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch('vokra://tests/request.html', {method: 'POST', body: 'a=1&b=<2>',
                                             headers: {'X-Probe': 'yes'}})
          .then(r => r.text()).then(done, e => done('error ' + e));
    """)
    assert "Method: POST" in posted
    assert "\tX-Probe: yes" in posted
    # Request data is shown as text, never as markup.
    assert "Post Data:\n\tBytes: a=1&amp;b=&lt;2&gt;" in posted


def test_built_in_pages_are_served_by_name(brellwick):
    brellwick.get(ORIGIN + "logo.png")
    assert brellwick.execute_script("return document.contentType") == "image/png"
    brellwick.get(ORIGIN + "binding")
    assert brellwick.execute_script("return document.contentType") == "text/html"
    assert brellwick.execute_script("return typeof window.cefQuery") == "function"


def test_unknown_or_malformed_names_get_the_error_page(brellwick):
    for name in ("missing.html", "Binding.html", "notes.txt"):
        brellwick.get(ORIGIN + name)
        text = wait_until(brellwick, lambda d: d.find_element("tag name", "h2").text)
        assert text.startswith(f"Failed to load URL {ORIGIN}{name} with error "), name


def test_web_application_commands_are_refused_at_the_test_origin(brellwick):
    brellwick.get(ORIGIN + "binding")
    result = brellwick.execute_async_script("""
        const done = arguments[arguments.length - 1];
        window.cefQuery({request: 'CheckFirstRun', onSuccess: t => done(['ok', t]),
                         onFailure: (c, t) => done(['fail', c, t])});
    """)
    assert result == ["fail", -1, "The query has been canceled"]
