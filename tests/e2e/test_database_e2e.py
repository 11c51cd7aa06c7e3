"""The connection-history database commands through the real program: the
pages' SQL runs on the per-user database file, and only for pages of the web
application."""
import json
import sqlite3

import pytest

from conftest import wait_for_bridge
from sim_fixture import run_query

COLUMNS = [("ID", "Integer"), ("ConnectionName", "Text"), ("Port", "Text"),
           ("Speed", "Integer"), ("Parity", "Text"), ("StopBits", "Integer"),
           ("Timeout", "Integer"), ("MinAddr", "Integer"), ("MaxAddr", "Integer"),
           ("DevicesCount", "Integer"), ("IsAuto", "Boolean"), ("IsFav", "Boolean"),
           ("Timestamp", "Datetime"), ("IsSuccessful", "Boolean")]

INSERT = ("INSERT INTO connections (Port, Speed, Parity, StopBits, Timeout, MinAddr, MaxAddr, "
          "DevicesCount, IsAuto, IsFav, Timestamp, IsSuccessful) "
          "VALUES ('{port}', 19200, 'E', 1, 100, 1, 3, 2, 0, 0, 1700000000, 1)")


def database_file(tmp_path):
    return tmp_path / "data" / "Morvane Controls" / "Tolvastra" / "webapp" / "database.sqlite"


def request(command, **members):
    return f"{command}:{json.dumps(members)}"


def select_all(page):
    result = run_query(page, request("ExecuteSelectQuery",
                                     query="SELECT * FROM connections ORDER BY ID"))
    assert result[0] == "ok", result
    return json.loads(result[1])["results"]


def test_fresh_database_round_trip_on_the_user_file(page, tmp_path):
    path = database_file(tmp_path)
    with sqlite3.connect(path) as db:
        columns = [(c[1], c[2].lower()) for c in db.execute("PRAGMA table_info(connections)")]
    assert columns == [(name, kind.lower()) for name, kind in COLUMNS]
    assert run_query(page, request("ExecuteSelectQuery", query="SELECT * FROM connections")) == \
        ["ok", '{"results":[]}']

    assert run_query(page, request("ExecuteQuery", query=INSERT.format(port="/dev/ttyUSB0"))) == \
        ["ok", "Query succesfully run"]
    # Quote, backslash and line break travel through the request and back.
    odd_port = 'a"b\\c\nd'
    assert run_query(page, request("ExecuteInsertQuery", tableName="connections",
                                   query=INSERT.format(port=odd_port))) == ["ok", "2"]
    assert run_query(page, request(
        "ExecuteQuery", query="UPDATE connections SET ConnectionName = 'Pump hall' WHERE ID = 2")) == \
        ["ok", "Query succesfully run"]

    rows = select_all(page)
    assert [(r["ID"], r["ConnectionName"], r["Port"]) for r in rows] == \
        [("1", "null", "/dev/ttyUSB0"), ("2", "Pump hall", odd_port)]
    assert rows[0]["Speed"] == "19200" and rows[0]["Timestamp"] == "1700000000"
    with sqlite3.connect(path) as db:
        assert db.execute("SELECT ID, ConnectionName, Port FROM connections ORDER BY ID").fetchall() \
            == [(1, None, "/dev/ttyUSB0"), (2, "Pump hall", odd_port)]


def test_failures_answer_code_0_with_the_command_text(page):
    cases = [
        (request("ExecuteQuery", query="SELEC * FROM connections"),
         "An error occurred while executing the query"),
        (request("ExecuteSelectQuery", query="SELECT * FROM no_such_table"),
         "An error occurred while executing the select query"),
        (request("ExecuteInsertQuery", tableName="connections", query="INSERT INTO nowhere VALUES (1)"),
         "An error occurred while executing the insert query"),
        # The statement runs; the table name is an identifier, not SQL.
        (request("ExecuteInsertQuery", tableName="connections; DROP TABLE connections",
                 query=INSERT.format(port="ttyS0")),
         "An error occurred while executing the insert query"),
    ]
    for text, message in cases:
        assert run_query(page, text) == ["fail", 0, message], text
    assert [r["Port"] for r in select_all(page)] == ["ttyS0"]


def test_the_pages_name_the_columns_the_program_creates(page, tmp_path):
    # history.js builds every statement of the pages on the table.
    named = page.execute_async_script("""
        const done = arguments[arguments.length - 1];
        import('./js/lib/history.js').then((m) => done(Object.values(m.COLUMNS)), (e) => done(String(e)));""")
    with sqlite3.connect(database_file(tmp_path)) as db:
        created = [c[1] for c in db.execute("PRAGMA table_info(connections)")]
    assert sorted(named) == sorted(created)


@pytest.mark.parametrize("outside", ["about:blank", "data:text/html,<title>x</title>outside"])
def test_pages_outside_the_web_application_cannot_run_sql(page, outside):
    assert run_query(page, request("ExecuteQuery", query=INSERT.format(port="kept"))) == \
        ["ok", "Query succesfully run"]
    page.get(outside)
    wait_for_bridge(page, f"at {outside}")
    canceled = ["fail", -1, "The query has been canceled"]
    for text in (request("ExecuteQuery", query="DELETE FROM connections"),
                 request("ExecuteInsertQuery", tableName="connections", query="DELETE FROM connections"),
                 request("ExecuteSelectQuery", query="SELECT * FROM connections")):
        assert run_query(page, text) == canceled, text
    page.get("vokra://webapp/connections.html")
    wait_for_bridge(page, "on the start page")
    assert [r["Port"] for r in select_all(page)] == ["kept"]
