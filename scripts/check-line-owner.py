#!/usr/bin/env python3
"""Checks that the line has one owner (docs/ARCHITECTURE.md, "Inside modbus/"):

1. Only the owner's files call the bus library's I/O functions.
2. In files that can reach the line (modbus/, or any that includes the bus
   library), only the owner's files read or write a descriptor.
3. A UI-thread query handler (a file defining a member of a *QueryHandler)
   calls only the DeviceSession methods marked SNAPSHOT_SAFE in
   modbus/device_session.h, and passes the session to no function, except on
   the threads it starts (inside std::jthread(...), in a lambda that takes a
   std::stop_token, which only a worker is given, or in a function listed
   below); and a method so marked takes no blocking lock of the session in
   its body and calls no session method that is not marked.

Prints each offending file:line and exits 1.

Usage: check-line-owner.py [source-root]   (default: the repository root)
"""
import os
import re
import sys

# The line's owner: the session's request, open and close paths under its
# lock, and the exchanges and line setup they call.
OWNER_FILES = {
    "modbus/device_session.cc",          # closing: the last flush
    "modbus/device_session_open.cc",
    "modbus/device_session_request.cc",
    "modbus/device_session_gateway.cc",  # a TCP connection the gateway closed, reopened
    "modbus/rtu_exchange.cc",
    "modbus/rtu_line.cc",                # the exchange's descriptor, read and written
    "modbus/listen/listen_port.cc",      # a line listened to: opened read-only, never written
    "modbus/tcp_exchange.cc",
    "modbus/late_reply.cc",
    "modbus/serial_line.cc",
    "modbus/serial_options.cc",
}

# Reads and writes on descriptors that are not the line.
NOT_THE_LINE = {
    "modbus/port_claim.cc": "writes the port's lock file",
}

# Functions of a UI-thread handler file that run on a worker thread only.
WORKER_FUNCTIONS = {
    ("modbus/traffic_query_handler.cc", "RunToolRequest"): "the register tool's worker runs it",
}

SESSION_HEADER = "modbus/device_session.h"
SESSION_SOURCES = re.compile(r"^modbus/device_session\w*\.cc$")

SKIPPED_DIRS = {".git", "node_modules", "webapp", "docs", "packaging", "scripts", "tests",
                "tools", "bench", "fuzz", "testing"}
SOURCE_SUFFIXES = (".cc", ".h", ".c")

BUS_IO = re.compile(r"\bmodbus_(read_\w+|write_\w+|mask_write_register|report_slave_id"
                    r"|send_raw_request\w*|receive\w*|reply\w*|flush)\s*\(")
DESCRIPTOR_IO = re.compile(r"(?<![\w.>:])(?:::)?\s*(read|write|readv|writev|pread|pwrite|recv"
                           r"|recvfrom|recvmsg|send|sendto|sendmsg)\s*\(")
BUS_LIBRARY_INCLUDE = re.compile(r"#\s*include\s*<(modbus/)?modbus\.h>")
HANDLER_MEMBER = re.compile(r"\b\w*QueryHandler::\w+\s*\(")
# Overlapping, so that a.session().Method( is seen as session's call too.
CALL = re.compile(r"(?=\b(\w+)\s*(?:\(\s*\))?\s*(?:\.|->)\s*(\w+)\s*\()")
SESSION_ALIAS = re.compile(r"\bDeviceSession\s*(?:const\s*)?[&*]\s*(\w+)")
THREAD_START = re.compile(r"\bstd::j?thread\s*(?:\w+\s*)?\(")
WORKER_LAMBDA = re.compile(r"\[[^\]]*\]\s*\(\s*(?:const\s+)?std::stop_token\b[^)]*\)[^{;]*\{")
SESSION_PASSED = re.compile(r"([A-Za-z_][\w:]*)\s*\(\s*[*&]?\s*(\w*session\w*)\s*[,)]",
                            re.IGNORECASE)
BLOCKING_LOCK = [
    re.compile(r"\bLock\s+\w+\s*\(\s*\*this\s*\)"),
    re.compile(r"\bmutex_\s*\.\s*Lock\s*\("),
    re.compile(r"\bMutexLock\s+\w+\s*\(\s*mutex_\s*\)"),
]


def strip_code(text):
    """|text| with comments, string and character literals blanked out; the
    line breaks and every other offset stay, so positions still name lines."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def matching(text, open_at, opening, closing):
    """Offset of the bracket closing the one at |open_at|."""
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing:
            depth -= 1
            if depth == 0:
                return i
    return len(text)


def top_level_regions(code):
    """(start, end, name) of each definition outside any other but namespaces:
    functions by their (qualified) name, classes and structs by theirs."""
    regions = []
    stack = []  # True for a namespace's brace
    header_start = 0
    for i, c in enumerate(code):
        if c in ";}" and not any(not ns for ns in stack):
            header_start = i + 1
        if c == "{":
            header = code[header_start:i]
            is_namespace = re.search(r"\bnamespace\b[\w\s:]*$", header) or re.search(
                r"\bextern\s*\"C\"\s*$", header)
            if not any(not ns for ns in stack) and not is_namespace:
                named = re.search(r"(?:class|struct|union|enum)\s+(\w+)", header)
                function = re.search(r"([\w:~]+)\s*\(", header)
                name = named.group(1) if named and not function else (
                    function.group(1) if function else "")
                regions.append((i, matching(code, i, "{", "}"), name))
            stack.append(bool(is_namespace))
            header_start = i + 1
        elif c == "}" and stack:
            stack.pop()
            if not any(not ns for ns in stack):
                header_start = i + 1
    return regions


def public_methods(header_code):
    """Names of DeviceSession's public methods, and those marked SNAPSHOT_SAFE."""
    start = re.search(r"\bclass\s+DeviceSession\b[^;{]*\{", header_code)
    if not start:
        return set(), set()
    body_start = start.end() - 1
    body = header_code[body_start:matching(header_code, body_start, "{", "}")]
    public = re.search(r"\bpublic\s*:(.*?)\bprivate\s*:", body, re.S)
    if not public:
        return set(), set()
    methods, safe = set(), set()
    for declaration in public.group(1).split(";"):
        name = re.search(r"(~?\w+)\s*\([^()]*(?:\([^()]*\)[^()]*)*\)\s*(const\s*)?"
                         r"(SNAPSHOT_SAFE)?", declaration)
        if not name or re.search(r"\boperator\b|\bstatic\b", declaration):
            continue
        methods.add(name.group(1))
        if "SNAPSHOT_SAFE" in declaration:
            safe.add(name.group(1))
    methods.discard("DeviceSession")
    methods.discard("~DeviceSession")
    return methods, safe


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES) and not name.endswith("_test.cc"):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, "/"), path


def check_bus_access(relative, text, code, problems):
    if relative in OWNER_FILES:
        return
    for match in BUS_IO.finditer(code):
        problems.append(f"{relative}:{line_of(code, match.start())}: calls the bus library's "
                        f"modbus_{match.group(1)}; only the line's owner may "
                        "(scripts/check-line-owner.py)")
    reaches_line = relative.startswith("modbus/") or BUS_LIBRARY_INCLUDE.search(text)
    if not reaches_line or relative in NOT_THE_LINE:
        return
    for match in DESCRIPTOR_IO.finditer(code):
        problems.append(f"{relative}:{line_of(code, match.start())}: calls {match.group(1)}() "
                        "where the line can be reached; only the line's owner reads or writes "
                        "it (scripts/check-line-owner.py)")


def worker_spans(relative, code):
    spans = [(m.end() - 1, matching(code, m.end() - 1, "(", ")"))
             for m in THREAD_START.finditer(code)]
    spans += [(m.end() - 1, matching(code, m.end() - 1, "{", "}"))
              for m in WORKER_LAMBDA.finditer(code)]
    for start, end, name in top_level_regions(code):
        if (relative, name) in WORKER_FUNCTIONS:
            spans.append((start, end))
    return spans


def check_ui_handler(relative, code, methods, safe, problems):
    if not HANDLER_MEMBER.search(code):
        return
    spans = worker_spans(relative, code)
    aliases = set(SESSION_ALIAS.findall(code))
    for match in CALL.finditer(code):
        receiver, method = match.group(1), match.group(2)
        if "session" not in receiver.lower() and receiver not in aliases:
            continue
        if method not in methods or method in safe:
            continue
        if any(start <= match.start() <= end for start, end in spans):
            continue
        problems.append(f"{relative}:{line_of(code, match.start())}: a UI-thread handler calls "
                        f"DeviceSession::{method}, which may wait for the line; ask the "
                        "session's snapshot (SNAPSHOT_SAFE methods) or call it from a worker")
    for match in SESSION_PASSED.finditer(code):
        callee = match.group(1)
        # A member initialised with the session, or the session moved into one.
        if "session" in callee.lower() or callee in ("std::move", "move"):
            continue
        if any(start <= match.start() <= end for start, end in spans):
            continue
        problems.append(f"{relative}:{line_of(code, match.start())}: a UI-thread handler passes "
                        f"the session to {callee}, which may wait for the line; do it from a "
                        "worker")


def check_safe_bodies(sources, methods, safe, problems):
    defined = set()
    for relative, code in sources:
        for match in re.finditer(r"\bDeviceSession::(\w+)\s*\(", code):
            name = match.group(1)
            if name not in safe:
                continue
            brace = code.find("{", match.end())
            semicolon = code.find(";", match.end())
            if brace < 0 or (0 <= semicolon < brace):
                continue
            defined.add(name)
            body = code[brace:matching(code, brace, "{", "}") + 1]
            line = line_of(code, match.start())
            for pattern in BLOCKING_LOCK:
                if pattern.search(body):
                    problems.append(f"{relative}:{line}: DeviceSession::{name} is marked "
                                    "SNAPSHOT_SAFE but waits for the session's lock")
            for called in sorted(methods - safe):
                if re.search(rf"(?<![\w.>]){called}\s*\(", body):
                    problems.append(f"{relative}:{line}: DeviceSession::{name} is marked "
                                    f"SNAPSHOT_SAFE but calls {called}, which is not")
    for name in sorted(safe - defined):
        problems.append(f"{SESSION_HEADER}: {name} is marked SNAPSHOT_SAFE but its definition "
                        "was not found in modbus/device_session*.cc")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    header_path = os.path.join(root, SESSION_HEADER)
    if not os.path.exists(header_path):
        print(f"{SESSION_HEADER} not found under {root}")
        return 1
    with open(header_path, encoding="utf-8") as header:
        methods, safe = public_methods(strip_code(header.read()))
    if not methods or not safe:
        print(f"{SESSION_HEADER}: no DeviceSession methods (or none marked SNAPSHOT_SAFE) found")
        return 1
    problems = []
    session_sources = []
    for relative, path in source_files(root):
        with open(path, encoding="utf-8") as source:
            text = source.read()
        code = strip_code(text)
        check_bus_access(relative, text, code, problems)
        check_ui_handler(relative, code, methods, safe, problems)
        if SESSION_SOURCES.match(relative):
            session_sources.append((relative, code))
    check_safe_bodies(session_sources, methods, safe, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
