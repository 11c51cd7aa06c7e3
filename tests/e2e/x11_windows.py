"""Top-level X windows of the test display: find them by name and ask them to
close the way a window manager's close button does (WM_DELETE_WINDOW)."""
import ctypes
import ctypes.util
import re
import subprocess


def window_ids_named(name):
    """Ids of X windows whose name is exactly |name| (from xwininfo)."""
    # A window that goes away while xwininfo walks the tree makes it fail:
    # ask again.
    for _ in range(10):
        result = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
        if result.returncode == 0:
            break
    else:
        raise RuntimeError("xwininfo failed: " + result.stderr)
    out = result.stdout
    pattern = re.compile(r'^\s*(0x[0-9a-f]+) "(.*)": ')
    return [int(m.group(1), 16) for m in map(pattern.match, out.splitlines())
            if m and m.group(2) == name]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(window_id):
    """Sends WM_DELETE_WINDOW to |window_id|, as a close button does."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window_id
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def _xlib():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    return x11, xtst


def press_keys(window_id, *chords):
    """Focuses |window_id| and types each chord, e.g. ("Alt_L", "slash"), ("x",):
    the keys of a chord go down in order and come up in reverse."""
    x11, xtst = _xlib()
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        x11.XSetInputFocus(display, window_id, 2, 0)  # RevertToParent, CurrentTime
        x11.XSync(display, 0)
        for chord in chords:
            codes = [x11.XKeysymToKeycode(display, x11.XStringToKeysym(k.encode()))
                     for k in chord]
            for code in codes:
                xtst.XTestFakeKeyEvent(display, code, 1, 0)
            for code in reversed(codes):
                xtst.XTestFakeKeyEvent(display, code, 0, 0)
            x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)


def focus_window(window_id):
    """Gives |window_id| the input focus, as clicking into it would."""
    x11, _ = _xlib()
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        x11.XSetInputFocus(display, window_id, 2, 0)  # RevertToParent, CurrentTime
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)
