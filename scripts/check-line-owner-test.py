#!/usr/bin/env python3
"""Runs check-line-owner.py on small source trees: a clean one passes, and
each kind of breach fails naming its file and line. Exits 1 on the first
case that goes the wrong way.

Usage: check-line-owner-test.py
"""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-line-owner.py")

HEADER = """
#define SNAPSHOT_SAFE
class DeviceSession {
 public:
  bool IsConnected() EXCLUDES(mutex_);
  // The line as last published.
  LineSnapshot Snapshot() SNAPSHOT_SAFE;
  void CloseSoon() SNAPSHOT_SAFE EXCLUDES(mutex_);
 private:
  class Lock {};
  base::Mutex mutex_;
};
"""

SESSION = """
LineSnapshot DeviceSession::Snapshot() { return published_.Read(); }
void DeviceSession::CloseSoon() {
  if (!mutex_.TryLock()) return;
  Lock lock(*this, std::adopt_lock);
}
bool DeviceSession::IsConnected() {
  Lock lock(*this);
  return context_ != nullptr;
}
"""

HANDLER = """
namespace modbus {
void PortQueryHandler::OnEvent() {
  if (session_->Snapshot().open) session_->CloseSoon();
  // session_->IsConnected() in a comment is no call.
  worker_ = std::jthread([session = session_] { session->IsConnected(); });
  body_ = [session = session_](std::stop_token stop) { return DeviceReadValues(*session, stop); };
}
}  // namespace modbus
"""

OWNER = "int Send(modbus_t* c, int fd) { modbus_flush(c); return write(fd, \"\", 0); }\n"

CLEAN = {
    "modbus/device_session.h": HEADER,
    "modbus/device_session_snapshot.cc": SESSION,
    "modbus/port_query_handler.cc": HANDLER,
    "modbus/rtu_exchange.cc": OWNER,
    "modbus/device_session_test.cc": "void T() { modbus_read_registers(c, 1, 1, w); }\n",
    "bench/bench_bus.cc": "void B() { modbus_read_input_registers(c, 1, 1, w); }\n",
    "platform/pipe.cc": "void P(int fd) { write(fd, \"x\", 1); }\n",
}

# (what breaks the rule, file, how its text changes, expected in the report)
BREACHES = [
    ("a handler asks the session something that waits for the line",
     "modbus/port_query_handler.cc",
     "void PortQueryHandler::Ask() { session_->IsConnected(); }\n",
     "modbus/port_query_handler.cc:10: a UI-thread handler calls DeviceSession::IsConnected"),
    ("a handler's accessor reaches the session",
     "modbus/port_query_handler.cc",
     "void PortQueryHandler::Ask() { handler.session().IsConnected(); }\n",
     "DeviceSession::IsConnected"),
    ("a handler runs a command on the session on the UI thread",
     "modbus/port_query_handler.cc",
     "void PortQueryHandler::Read() { DeviceReadValues(*session_, read_); }\n",
     "modbus/port_query_handler.cc:10: a UI-thread handler passes the session to DeviceReadValues"),
    ("a handler asks the session under another name",
     "modbus/port_query_handler.cc",
     "void PortQueryHandler::Ask() { DeviceSession& line = *session_; line.IsConnected(); }\n",
     "modbus/port_query_handler.cc:10: a UI-thread handler calls DeviceSession::IsConnected"),
    ("a file besides the owner reads registers",
     "modbus/manual_scan.cc",
     "void S(modbus_t* c) { modbus_read_registers(c, 1, 1, w); }\n",
     "modbus/manual_scan.cc:1: calls the bus library's modbus_read_registers"),
    ("a host file sends a raw request",
     "host/query_handlers.cc",
     "void R(modbus_t* c) { modbus_send_raw_request(c, r, 6); }\n",
     "modbus_send_raw_request"),
    ("a modbus file reads a descriptor",
     "modbus/traffic_json.cc",
     "int Peek(int fd, char* b) { return ::read(fd, b, 1); }\n",
     "modbus/traffic_json.cc:1: calls read()"),
    ("a file with the bus library writes a descriptor",
     "app/probe.cc",
     "#include <modbus/modbus.h>\nvoid W(int fd) { write(fd, \"x\", 1); }\n",
     "app/probe.cc:2: calls write()"),
    ("a snapshot-safe method waits for the lock",
     "modbus/device_session_snapshot.cc",
     lambda text: text.replace("{ return published_", "{ Lock lock(*this); return published_"),
     "DeviceSession::Snapshot is marked SNAPSHOT_SAFE but waits"),
    ("a snapshot-safe method calls one that is not",
     "modbus/device_session_snapshot.cc",
     lambda text: text.replace("{ return published_", "{ IsConnected(); return published_"),
     "DeviceSession::Snapshot is marked SNAPSHOT_SAFE but calls IsConnected"),
    ("a method is marked snapshot-safe but not defined",
     "modbus/device_session.h",
     lambda text: text.replace(" private:", "  std::vector<int> Devices() SNAPSHOT_SAFE;\n private:"),
     "Devices is marked SNAPSHOT_SAFE but its definition was not found"),
]


def write_tree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


def run(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = 0
    code, report = run(CLEAN)
    if code != 0:
        print("the clean tree was refused:\n" + report)
        failures += 1
    for name, relative, change, expected in BREACHES:
        files = dict(CLEAN)
        before = files.get(relative, "")
        files[relative] = change(before) if callable(change) else before + change
        if files[relative] == before:
            print(f"{name}: the case changes nothing")
            failures += 1
            continue
        code, report = run(files)
        if code != 1 or expected not in report:
            print(f"{name}: expected a failure with \"{expected}\", got {code}:\n{report}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
