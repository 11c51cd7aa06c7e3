"""Cookies of vokra pages expire by their date whatever the user's locale: a
page that deletes its cookie with a past expiry date, in any form a date is
written, no longer reads it."""
import pytest

from conftest_offscreen import start_brellwick  # noqa: F401 (fixture)

PAST_DATES = [
    "Thu, 01 Jan 1970 00:00:00 GMT",
    "Thursday, 01-Jan-70 00:00:00 GMT",
    "Thu, 01-Jan-1970 00:00:00 GMT",
    "Thu Jan  1 00:00:00 1970",
    "Wed, 21 Oct 15 07:28:00 GMT",
]


@pytest.mark.parametrize("locale", ["de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"])
def test_a_past_expiry_date_deletes_the_cookie(start_brellwick, app_dir, monkeypatch, locale):
    monkeypatch.setenv("LC_ALL", locale)
    (app_dir / "webapp" / "cookies.html").write_text("<!doctype html><title>Cookies</title>")
    driver = start_brellwick()
    driver.get("vokra://webapp/cookies.html")
    kept = driver.execute_script("""
        const kept = [];
        for (const date of arguments[0]) {
          document.cookie = 'lang=de';
          document.cookie = 'lang=; expires=' + date;
          if (document.cookie.includes('lang=')) kept.push(date);
        }
        document.cookie = 'later=1; expires=Fri, 01 Jan 2100 00:00:00 GMT';
        return [kept, document.cookie];""", PAST_DATES)
    assert kept == [[], "later=1"], f"under {locale}"
