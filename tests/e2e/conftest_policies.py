"""Fixtures for the browser-policy tests: a Documents folder the program
finds through the XDG user-dirs file, and a stand-in mail program that the
desktop's default-application lookup starts for mailto: links. Both live in
the per-test XDG folders the brellwick fixture hands to the program, so they
must be set up before it starts (list them before `brellwick`)."""
import os
import stat

import pytest


@pytest.fixture
def documents_dir(tmp_path):
    documents = tmp_path / "Documents"
    documents.mkdir()
    config = tmp_path / "config"
    config.mkdir(exist_ok=True)
    (config / "user-dirs.dirs").write_text(f'XDG_DOCUMENTS_DIR="{documents}"\n')
    return documents


def _install_handler(tmp_path, scheme, record):
    """Makes a script that appends its argument to |record| the default
    handler of |scheme|: links."""
    script = tmp_path / f"fake-{scheme}.sh"
    script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    applications = tmp_path / "data" / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    desktop = f"fake-{scheme}.desktop"
    (applications / desktop).write_text(
        "[Desktop Entry]\nType=Application\nName=Fake " + scheme + "\n"
        f"Exec={script} %u\nMimeType=x-scheme-handler/{scheme};\nNoDisplay=true\n")
    config = tmp_path / "config"
    config.mkdir(exist_ok=True)
    mimeapps = config / "mimeapps.list"
    lines = mimeapps.read_text() if mimeapps.exists() else "[Default Applications]\n"
    mimeapps.write_text(lines + f"x-scheme-handler/{scheme}={desktop}\n")


@pytest.fixture
def desktop_handlers(tmp_path):
    """Stand-in programs for mailto: and tel: links; returns the file each
    appends the links it was given to, by scheme."""
    records = {}
    for scheme in ("mailto", "tel"):
        records[scheme] = tmp_path / f"{scheme}-links.txt"
        _install_handler(tmp_path, scheme, records[scheme])
    return records
