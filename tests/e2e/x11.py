"""Small Xlib access through ctypes, for what xdotool cannot tell or do:
window manager hints, the transient owner of a dialog, a window manager's
close request, and the pixels of the root window. Only libX11, which GTK
already needs, is used."""
import ctypes
import ctypes.util
import struct
import zlib

_lib = None


def _x11():
    global _lib
    if _lib is None:
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        lib = ctypes.CDLL(name)
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.POINTER(ctypes.c_long)]
        lib.XGetTransientForHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XGetImage.restype = ctypes.c_void_p
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                                     ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        _lib = lib
    return _lib


# A window can vanish between finding it and asking about it; Xlib's default
# error handler would end the whole test process for that.
_ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ERROR_HANDLER_TYPE(lambda display, event: 0)


class _SizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long)] + [(n, ctypes.c_int) for n in (
        "x", "y", "width", "height", "min_width", "min_height", "max_width", "max_height",
        "width_inc", "height_inc", "min_aspect_x", "min_aspect_y", "max_aspect_x", "max_aspect_y",
        "base_width", "base_height", "win_gravity")]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


P_MIN_SIZE = 1 << 4
CLIENT_MESSAGE = 33
Z_PIXMAP = 2


class Display:
    def __init__(self, name=None):
        lib = _x11()
        lib.XSetErrorHandler(ctypes.cast(_ignore_errors, ctypes.c_void_p))
        self._d = lib.XOpenDisplay(name.encode() if name else None)
        if not self._d:
            raise RuntimeError("cannot open X display %r" % (name,))
        self.root = lib.XDefaultRootWindow(self._d)

    def close(self):
        if self._d:
            _x11().XCloseDisplay(self._d)
            self._d = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def root_size(self):
        return self.geometry(self.root)[2:]

    def geometry(self, window):
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not _x11().XGetGeometry(self._d, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                   ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)):
            return None
        return x.value, y.value, w.value, h.value

    def min_size_hint(self, window):
        """(min_width, min_height) from WM_NORMAL_HINTS, or None when not set."""
        hints = _SizeHints()
        supplied = ctypes.c_long()
        if not _x11().XGetWMNormalHints(self._d, window, ctypes.byref(hints), ctypes.byref(supplied)):
            return None
        if not hints.flags & P_MIN_SIZE:
            return None
        return hints.min_width, hints.min_height

    def transient_for(self, window):
        """The owner window named by WM_TRANSIENT_FOR, or None."""
        owner = ctypes.c_ulong()
        if not _x11().XGetTransientForHint(self._d, window, ctypes.byref(owner)):
            return None
        return owner.value or None

    def request_close(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        lib = _x11()
        event = _XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = lib.XInternAtom(self._d, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = lib.XInternAtom(self._d, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        lib.XSendEvent(self._d, window, 0, 0, ctypes.byref(event))
        lib.XSync(self._d, 0)

    def capture_root(self):
        """(width, height, rgb bytes) of the whole root window."""
        lib = _x11()
        w, h = self.root_size()
        ptr = lib.XGetImage(self._d, self.root, 0, 0, w, h, 0xFFFFFFFF, Z_PIXMAP)
        if not ptr:
            raise RuntimeError("XGetImage failed")
        img = _XImage.from_address(ptr)
        raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        return w, h, ximage_to_rgb(raw, w, h, img.bytes_per_line, img.bits_per_pixel, img.byte_order,
                                   img.red_mask, img.green_mask, img.blue_mask)


def _shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def ximage_to_rgb(raw, width, height, bytes_per_line, bits_per_pixel, byte_order, red_mask, green_mask, blue_mask):
    """TrueColor pixels (24 or 32 bits each) to packed RGB."""
    if bits_per_pixel not in (24, 32):
        raise RuntimeError("unsupported pixel size %d" % bits_per_pixel)
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    shifts = [_shift_of(m) for m in (red_mask, green_mask, blue_mask)]
    fast = (step == 4 and order == "little" and (red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF))
    out = bytearray()
    for y in range(height):
        row = raw[y * bytes_per_line: y * bytes_per_line + width * step]
        if fast:
            px = bytearray(width * 3)
            px[0::3] = row[2::4]
            px[1::3] = row[1::4]
            px[2::3] = row[0::4]
            out += px
            continue
        for x in range(width):
            v = int.from_bytes(row[x * step:(x + 1) * step], order)
            for shift, mask in shifts:
                c = (v >> shift) & mask
                out.append(c * 255 // mask if mask else 0)
    return bytes(out)


def write_png(path, width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    stride = width * 3
    rows = b"".join(b"\x00" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 6)))
        f.write(chunk(b"IEND", b""))


def xwd_to_rgb(data):
    """(width, height, rgb) from an xwd dump of a TrueColor ZPixmap window."""
    header_size, version = struct.unpack(">II", data[:8])
    if version != 7:
        raise RuntimeError("not an XWD version 7 file")
    fields = struct.unpack(">25I", data[:100])
    (header_size, _version, pixmap_format, _depth, width, height, _xoffset, byte_order, _bitmap_unit,
     _bitmap_order, _bitmap_pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask, green_mask,
     blue_mask, _bits_per_rgb, _colormap_entries, ncolors, _ww, _wh, _wx, _wy, _bw) = fields
    if pixmap_format != Z_PIXMAP:
        raise RuntimeError("XWD pixmap format %d is not supported" % pixmap_format)
    start = header_size + ncolors * 12
    raw = data[start:start + bytes_per_line * height]
    return width, height, ximage_to_rgb(raw, width, height, bytes_per_line, bits_per_pixel, byte_order,
                                        red_mask, green_mask, blue_mask)
