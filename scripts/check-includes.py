#!/usr/bin/env python3
"""Checks that every C++ file includes only what its layer may use
(docs/ARCHITECTURE.md). Prints each offending file:line and exits 1.

Usage: check-includes.py [source-root]   (default: the repository root)
"""
import os
import re
import sys

# Folders each folder may include besides itself and resources/ (data that
# anyone may include). The order of the layers is in docs/ARCHITECTURE.md.
LIBRARIES = ["rtu", "engine", "platform", "query", "history", "app", "webapp_scheme", "diagnostics",
             "modbus", "site", "browser"]
MAY_INCLUDE = {
    "engine": [],
    "platform": [],
    "query": ["engine", "platform"],
    "history": ["engine", "platform", "query"],
    "app": ["engine", "platform", "query"],
    "webapp_scheme": ["engine", "platform"],
    "diagnostics": ["engine", "platform"],
    "modbus": ["rtu", "engine", "platform", "query"],
    "site": ["engine", "platform", "query"],
    "renderer": ["engine", "platform", "diagnostics"],
    "browser": ["engine", "platform", "query", "webapp_scheme", "diagnostics", "modbus", "site"],
    "host": LIBRARIES,
    "bench": LIBRARIES + ["tools"],
    "fuzz": LIBRARIES,
    "tools": ["rtu"],
    "rtu": [],
    "resources": [],
    "base": [],
}
ANYONE_MAY_INCLUDE = ["resources", "base"]

# Test doubles and fixtures a test, a test helper, a benchmark or a fuzz
# target may include from any layer; the program itself includes none.
TEST_HELPERS = ["engine/testing/", "platform/testing/", "tools/sim/testing/"]

# Toolkit headers only the folders that put things on screen may use. A
# diagnostics header speaks plain C++; its .cc files may use the script engine.
TOOLKITS = ("gtk/", "gdk/", "webkit2/", "jsc/", "JavaScriptCore/")
TOOLKIT_FOLDERS = {"engine", "browser", "renderer", "bench", "fuzz", "tools"}
TOOLKIT_EXCEPTIONS = [
    ("host", "gtk/"),          # the database-failure dialog
    ("host", "gdk/"),
    ("diagnostics.cc", "jsc/"),  # the performance tests' script bindings
]

SKIPPED_DIRS = {".git", "node_modules", "webapp", "docs", "packaging", "scripts", "tests"}
SOURCE_SUFFIXES = (".cc", ".h", ".c")

LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")


HARNESS_FOLDERS = {"bench", "fuzz"}


def is_test_file(path):
    name = os.path.basename(path)
    return (re.search(r"_test\.(cc|h)$", name) is not None or "/testing/" in "/" + path
            or path.split("/", 1)[0] in HARNESS_FOLDERS)


def toolkit_allowed(folder, path, header):
    if folder in TOOLKIT_FOLDERS:
        return True
    kind = folder + (".cc" if path.endswith(".cc") else "")
    return any((who == folder or who == kind) and header.startswith(prefix)
               for who, prefix in TOOLKIT_EXCEPTIONS)


def check_local(folder, path, included):
    """The reason |included| may not be included from |path|, or None."""
    target = included.split("/", 1)[0]
    if any(included.startswith(helper) for helper in TEST_HELPERS):
        if is_test_file(path) or target == folder:
            return None
        return "testing/ helpers are for tests only"
    if target == folder or target in ANYONE_MAY_INCLUDE:
        return None
    if target not in MAY_INCLUDE:
        return f'"{included}" is not a path from the source root'
    if target in MAY_INCLUDE[folder]:
        return None
    return f"{folder}/ may not include {target}/"


def check_file(root, path):
    folder = path.split("/", 1)[0]
    problems = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            local = LOCAL_INCLUDE.match(line)
            if local:
                reason = check_local(folder, path, local.group(1))
                if reason:
                    problems.append(f"{path}:{number}: {line.strip()}  ({reason})")
                continue
            system = SYSTEM_INCLUDE.match(line)
            if system and system.group(1).startswith(TOOLKITS):
                if not toolkit_allowed(folder, path, system.group(1)):
                    problems.append(f"{path}:{number}: {line.strip()}  "
                                    f"({folder}/ may not use toolkit headers here)")
    return problems


def source_files(root):
    for top in sorted(os.listdir(root)):
        if top in SKIPPED_DIRS or top.startswith(("build", ".")):
            continue
        if not os.path.isdir(os.path.join(root, top)):
            continue
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRS)
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = []
    checked = 0
    for path in source_files(root):
        folder = path.split("/", 1)[0]
        if folder not in MAY_INCLUDE:
            problems.append(f"{path}: folder {folder}/ has no place in the layers "
                            "(scripts/check-includes.py, docs/ARCHITECTURE.md)")
            continue
        problems.extend(check_file(root, path))
        checked += 1
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layering; see docs/ARCHITECTURE.md")
        return 1
    print(f"{checked} files follow the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
