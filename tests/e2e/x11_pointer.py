"""Real pointer input and screen pixels on the test display, through XTest and
XGetImage (ctypes), for the off-screen view whose input must arrive through
its own window rather than through WebDriver."""
import ctypes
import ctypes.util
import re
import subprocess
import time


class _Display:
    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        x11 = self.x11
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetPixel.restype = ctypes.c_ulong
        x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.x11.XCloseDisplay(self.display)


def pixel(x, y):
    """(r, g, b) of the screen at |x|, |y|."""
    with _Display() as d:
        image = d.x11.XGetImage(d.display, d.x11.XDefaultRootWindow(d.display), x, y, 1, 1,
                                0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not image:
            raise RuntimeError("XGetImage failed")
        value = d.x11.XGetPixel(image, 0, 0)
        d.x11.XDestroyImage(image)
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def click(x, y, count=1, button=1, gap=0.05):
    """Moves the pointer to |x|, |y| and clicks |count| times in quick succession."""
    with _Display() as d:
        d.xtst.XTestFakeMotionEvent(d.display, -1, x, y, 0)
        d.x11.XSync(d.display, 0)
        for _ in range(count):
            d.xtst.XTestFakeButtonEvent(d.display, button, 1, 0)
            d.xtst.XTestFakeButtonEvent(d.display, button, 0, 0)
            d.x11.XSync(d.display, 0)
            time.sleep(gap)  # spacing of a person's clicks, well inside the double-click time


def window_origin(name, width, height):
    """Screen position of the top-level window named |name| of the given size."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                         check=True).stdout
    pattern = re.compile(r'^\s*0x[0-9a-f]+ "(.*)": .*\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+'
                         r'([+-]-?\d+)([+-]-?\d+)$')
    for line in out.splitlines():
        m = pattern.match(line)
        if m and m.group(1) == name and (int(m.group(2)), int(m.group(3))) == (width, height):
            return int(m.group(4)), int(m.group(5))
    return None


def press(*keysyms):
    """Presses and releases each key in turn wherever the keyboard goes now
    (an open menu holds it)."""
    with _Display() as d:
        d.x11.XStringToKeysym.restype = ctypes.c_ulong
        d.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        d.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        d.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        d.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                             ctypes.c_ulong]
        for name in keysyms:
            code = d.x11.XKeysymToKeycode(d.display, d.x11.XStringToKeysym(name.encode()))
            d.xtst.XTestFakeKeyEvent(d.display, code, 1, 0)
            d.xtst.XTestFakeKeyEvent(d.display, code, 0, 0)
            d.x11.XSync(d.display, 0)
            time.sleep(0.1)


def drag(x0, y0, x1, y1, hold_key=None, steps=10):
    """Presses button 1 at |x0|, |y0| (with |hold_key| held), moves to |x1|,
    |y1| and keeps the button down; returns a function that releases both."""
    d = _Display()
    d.x11.XStringToKeysym.restype = ctypes.c_ulong
    d.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    d.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    d.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    d.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_ulong]
    code = (d.x11.XKeysymToKeycode(d.display, d.x11.XStringToKeysym(hold_key.encode()))
            if hold_key else None)
    d.xtst.XTestFakeMotionEvent(d.display, -1, x0, y0, 0)
    if code:
        d.xtst.XTestFakeKeyEvent(d.display, code, 1, 0)
    d.xtst.XTestFakeButtonEvent(d.display, 1, 1, 0)
    d.x11.XSync(d.display, 0)
    for i in range(1, steps + 1):
        d.xtst.XTestFakeMotionEvent(d.display, -1, x0 + (x1 - x0) * i // steps,
                                    y0 + (y1 - y0) * i // steps, 0)
        d.x11.XSync(d.display, 0)
        time.sleep(0.02)

    def release():
        d.xtst.XTestFakeButtonEvent(d.display, 1, 0, 0)
        if code:
            d.xtst.XTestFakeKeyEvent(d.display, code, 0, 0)
        d.x11.XSync(d.display, 0)
        d.x11.XCloseDisplay(d.display)
    return release


def wheel(x, y, notches):
    """Turns the wheel at |x|, |y|: positive notches away from the user."""
    with _Display() as d:
        d.xtst.XTestFakeMotionEvent(d.display, -1, x, y, 0)
        button = 4 if notches > 0 else 5
        for _ in range(abs(notches)):
            d.xtst.XTestFakeButtonEvent(d.display, button, 1, 0)
            d.xtst.XTestFakeButtonEvent(d.display, button, 0, 0)
        d.x11.XSync(d.display, 0)
