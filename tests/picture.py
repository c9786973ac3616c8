"""Screen pictures for the Python tests, as (width, height, RGB bytes, 8
bits a channel, row after row): PNG files (8-bit RGB or RGBA, not
interlaced, as the project's own pictures are) and binary PPM (P6, which
screen dumps give), read and written with the standard library alone."""
import re
import struct
import zlib


class Bad(SystemExit):
    """A file that is not such a picture: uncaught, the script ends with
    its one line."""

    def __init__(self, msg):
        super().__init__("picture: " + msg)


def read(path):
    """The picture in path, PNG or PPM, as (w, h, data)."""
    with open(path, "rb") as f:
        d = f.read()
    if d.startswith(b"\x89PNG\r\n\x1a\n"):
        return _png(path, d)
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", d)
    if m:
        w, h = int(m.group(1)), int(m.group(2))
        data = d[m.end():m.end() + w * h * 3]
        if len(data) == w * h * 3:
            return w, h, data
    raise Bad(f"{path}: not an 8-bit PNG or PPM picture")


def _png(path, d):
    pos, idat, hdr = 8, b"", None
    while pos < len(d):
        n, kind = struct.unpack(">I4s", d[pos:pos + 8])
        body = d[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            hdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += n + 12
    if not hdr or hdr[2] != 8 or hdr[3] not in (2, 6) or hdr[6] != 0:
        raise Bad(f"{path}: not an 8-bit RGB(A) PNG without interlace")
    w, h, ctype = hdr[0], hdr[1], hdr[3]
    bpp = 3 if ctype == 2 else 4
    raw, stride = zlib.decompress(idat), w * bpp
    out, prev = bytearray(), bytearray(stride)
    for y in range(h):
        ft = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if ft == 1:
                line[i] = (line[i] + a) & 255
            elif ft == 2:
                line[i] = (line[i] + b) & 255
            elif ft == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ft == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if bpp == 3:
            out += line
        else:
            rgb = bytearray(line)
            del rgb[3::4]  # the alpha
            out += rgb
        prev = line
    return w, h, bytes(out)


def write_png(path, w, h, data):
    """data (RGB, 8 bits a channel) as an RGB PNG in path."""
    raw = b"".join(b"\0" + data[y * w * 3:(y + 1) * w * 3] for y in range(h))

    def chunk(kind, body):
        c = kind + body
        return struct.pack(">I", len(body)) + c + struct.pack(">I", zlib.crc32(c))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def screen(path, w=320, h=240):
    """The RGB bytes of the picture in path, which must be w x h."""
    pw, ph, data = read(path)
    if (pw, ph) != (w, h):
        raise Bad(f"{path}: {pw}x{ph}, not {w}x{h}")
    return data
