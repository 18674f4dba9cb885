#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from the cases the core tests use.
Run it again after changing a case; the seeds it writes are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def drop_files(names, wide, offset=20, tail=b""):
    header = struct.pack("<IiiII", offset, 0, 0, 0, 1 if wide else 0)
    body = b""
    for n in names:
        body += (n.encode("utf-16-le") + b"\0\0") if wide else (n.encode("cp1252") + b"\0")
    body += b"\0\0" if wide else b"\0"
    return header + b"\0" * (offset - 20) + body + tail


write("fuzz_drop_files", "wide_two", drop_files(["C:\\a\\report.pdf", "C:\\b\\\u6587\u4ef6.txt"], True))
write("fuzz_drop_files", "ansi_two", drop_files(["C:\\a.txt", "D:\\r\u00e9sum\u00e9.doc"], False))
write("fuzz_drop_files", "wide_empty", drop_files([], True))
write("fuzz_drop_files", "wide_gap", drop_files(["C:\\x"], True, offset=28))
write("fuzz_drop_files", "wide_odd_tail", drop_files(["C:\\x"], True, tail=b"\x41"))
write("fuzz_drop_files", "unterminated", drop_files(["C:\\x"], True)[:-4])
write("fuzz_drop_files", "offset_outside", struct.pack("<IiiII", 400, 0, 0, 0, 1) + b"a\0\0\0")

png = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">II", 640, 480) + b"\x08\x06\0\0\0"
write("fuzz_image_size", "png", png)
write("fuzz_image_size", "bmp_info", b"BM" + struct.pack("<IHHI", 0, 0, 0, 54) + struct.pack("<Iii", 40, 320, -200) + b"\0" * 28)
write("fuzz_image_size", "bmp_core", b"BM" + struct.pack("<IHHI", 0, 0, 0, 26) + struct.pack("<IHH", 12, 16, 8) + b"\0" * 4)
write("fuzz_image_size", "gif", b"GIF89a" + struct.pack("<HH", 100, 50) + b"\0\0\0")
app0 = b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\0" + b"\1\1\0\0\1\0\1\0\0"
sof0 = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, 600, 800, 1) + b"\1\x11\0"
write("fuzz_image_size", "jpeg", b"\xff\xd8" + app0 + b"\xff\xff" + sof0 + b"\xff\xd9")
write("fuzz_image_size", "jpeg_sof2", b"\xff\xd8" + b"\xff\xc2" + struct.pack(">HBHHB", 11, 8, 1, 2, 1) + b"\1\x11\0")

safe_names = [
    "report.pdf", ".profile", "..a", "a b.txt", " lead", "x.tar.gz", "\u6587\u4ef6\u540d.txt",
    "r\u00e9sum\u00e9.docx", "\U0001F600 smile.png", "console.log", "con1.txt", "com10", "lpt",
    ".", "..", "..\\x", "../x", "C:x", "\\\\server\\share", "file.txt:stream", "CON.txt", "nul .txt",
    "CONOUT$.log", "clock$", "Lpt1", "COM0.txt", "com\u00b9", "LPT\u00b3.x", "x.", "x ", "what?",
    "a\u202eexe.txt", "a\u200bb", "tag\U000E0041", "bom\ufeff", "soft\u00adhyphen", "nl\u0085x",
    "x" * 255, "x" * 256,
]
for i, name in enumerate(safe_names):
    write("fuzz_safe_name", "name%02d" % i, name.encode("utf-16-le"))
write("fuzz_safe_name", "lone_high", b"a\0\x00\xd8")
write("fuzz_safe_name", "lone_low", b"\x00\xdca\0")
