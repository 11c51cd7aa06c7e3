"""The pointer's position and the cursor the X server shows (XTest and
XFixes through ctypes), to see which cursor a window sets."""
import ctypes
import ctypes.util


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def _libraries():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_ulong]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    return x11, xtst, xfixes


def move_pointer(x, y):
    x11, xtst, _ = _libraries()
    display = x11.XOpenDisplay(None)
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def cursor_shape():
    """(width, height, hot spot, pixels) of the cursor shown now."""
    x11, _, xfixes = _libraries()
    display = x11.XOpenDisplay(None)
    image = xfixes.XFixesGetCursorImage(display)
    if not image:
        x11.XCloseDisplay(display)
        raise RuntimeError("XFixesGetCursorImage failed")
    c = image.contents
    pixels = tuple(c.pixels[i] for i in range(c.width * c.height))
    shape = (c.width, c.height, c.xhot, c.yhot, pixels)
    x11.XFree(image)
    x11.XCloseDisplay(display)
    return shape
