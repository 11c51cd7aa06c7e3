"""Processes below a pid, read from /proc: the tests find the program's web
processes with it, the start-up bench weighs them."""
from pathlib import Path


def _parent_of_each():
    """{parent pid: [child pids]} of every process now running."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue  # ended meanwhile
        # The command name is in parentheses and may hold blanks.
        parent = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry.name))
    return children


def child_pids(pid):
    """Pids of the direct children of |pid|."""
    return _parent_of_each().get(pid, [])


def descendants(root):
    """Pids of |root| and everything below it, |root| first."""
    children = _parent_of_each()
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def process_name(pid):
    """The command name of |pid|; empty once it has ended."""
    try:
        return (Path("/proc") / str(pid) / "comm").read_text().strip()
    except OSError:
        return ""
