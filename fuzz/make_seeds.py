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


# The transfer engine. Records are sealed as the fuzz build's transparent key seals them
# (fuzz/TransferFuzzSupport.h): the plain text, then a tag of the counter, the length
# header and 0x5A filler.
def sealed(records):
    out = b""
    for counter, (rtype, payload) in enumerate(records):
        plain = bytes([rtype]) + payload
        header = struct.pack("<I", len(plain) + 16)
        tag = struct.pack("<Q", counter) + header + b"\x5a" * 4
        out += header + plain + tag
    return out


BEGIN, FILE, DATA, FILE_END, END, DONE, ABORT = 2, 3, 4, 5, 6, 7, 8


def file_set(files, block=4):
    total = sum(len(d) for _, d in files)
    recs = [(BEGIN, struct.pack("<IQI", len(files), total, block))]
    for name, data in files:
        raw = name.encode("utf-8")
        recs.append((FILE, struct.pack("<QH", len(data), len(raw)) + raw))
        chunks = [data[i:i + block] for i in range(0, len(data), block)]
        recs += [(DATA, c) for c in chunks]
        recs.append((FILE_END, struct.pack("<QI", len(data), len(chunks))))
    recs.append((END, struct.pack("<IQ", len(files), total)))
    return recs


write("fuzz_transfer_records", "file_set", sealed(file_set([("report.pdf", b"0123456789"), ("\u6587\u4ef6.txt", b"")])))
write("fuzz_transfer_records", "empty_set", sealed(file_set([])))
write("fuzz_transfer_records", "abort_role", sealed([(ABORT, struct.pack("<I", 0x2000000D))]))
write("fuzz_transfer_records", "done", sealed([(DONE, struct.pack("<IQ", 2, 10))]))
write("fuzz_transfer_records", "too_long", struct.pack("<I", 1 + 1048576 + 16 + 1) + b"\0" * 16)
write("fuzz_transfer_records", "too_short", struct.pack("<I", 16) + b"\0" * 16)
write("fuzz_transfer_records", "big_metadata", sealed([(FILE, b"x" * 4097)]))

write("fuzz_record_roundtrip", "three", bytes([BEGIN, 2]) + b"\1" * 14 + bytes([DATA, 1]) + b"abcdefg" + bytes([END, 0]))
write("fuzz_record_roundtrip", "one_large", bytes([DATA, 255]) + b"z" * 1785)

# Handshake messages: the first byte picks the parser (0 peer hello, 1 engine hello, 2 peer
# answer, 3 builders' round trip, 4 proof texts).
MAGIC = struct.pack("<IH", 0x54465851, 1)
challenge = bytes(range(32))
proof = bytes(range(32, 64))
write("fuzz_handshake", "peer_hello", b"\0" + MAGIC + b"\2\0" + challenge)
write("fuzz_handshake", "engine_hello", b"\1" + MAGIC + b"\1\0" + challenge + proof)
write("fuzz_handshake", "peer_answer", b"\2" + MAGIC + b"\2\0" + proof)
write("fuzz_handshake", "peer_refusal", b"\2" + MAGIC + b"\2\1" + b"\0" * 32)
write("fuzz_handshake", "wrong_version", b"\0" + struct.pack("<IH", 0x54465851, 2) + b"\2\0" + challenge)
write("fuzz_handshake", "round_trip", b"\3" + challenge + proof)
write("fuzz_handshake", "proof_text", b"\4" + b"\x05pc-vectorpeer-vector")

# The stateful receiver reads its choices with FuzzedDataProvider (numbers from the end of
# the input, strings from the front), so any bytes make a plan; these start it in different
# places.
write("fuzz_receiver", "zeros", b"\0" * 64)
write("fuzz_receiver", "ones", b"\xff" * 64)
write("fuzz_receiver", "names", b"report.pdf\\\0a b.txt\\\0" + bytes(range(64)))
write("fuzz_receiver", "mixed", bytes((i * 37) & 0xFF for i in range(200)))

for i, body in enumerate([b"104857600 41943040 1\n", b"100 40 0", b"100 40 1\r\n", b"100 100 1\n",
                          b"18446744073709551615 18446744073709551614 2\n", b"", b"\n", b"garbage\n",
                          b"\x01\xff\x7f\x80", b"100 140 1\n", b"0 0 1\n", b"18446744073709551616 1 1\n",
                          b"100 40 4294967296\n", b"-100 40 1\n", b"+100 40 1\n", b"100  40 1\n",
                          b"100\t40\t1\n", b"100 40\0 1\n", b"1\n", b"-3\n"]):
    write("fuzz_progress_body", "body%02d" % i, body)


def words(*ws):
    return b"\0\0".join(w.encode("utf-16-le") for w in ws)


for i, line in enumerate([
    ("DragFileProgress.exe", "0", "DragFilePrecent"),
    ("DragFileProgress.exe", "2", "DragFileFail"),
    ("C:\\Suite\\DragFileProgress.exe", "DragFileProgress.exe", "2", "DragFileFail"),
    ("DragFileProgress.exe", "dragfileprogress.EXE", "0", "DragFilePrecent"),
    ("DragFileProgress.exe", "1", "DragFilePrecent", "--pipe", "\\\\.\\pipe\\t1"),
    ("DragFileProgress.exe", "0", "DragFileFail", "--pipe", "\\\\.\\pipe\\t2", "--language", "en"),
    ("DragFileProgress.exe", "1", "DragFilePrecent", "--language", "zh-CN"),
    ("DragFileProgress.exe", "1", "DragFilePrecent", "--language", "..\\..\\x"),
    ("DragFileProgress.exe", "99999999999999999999999", "DragFilePrecent"),
    ("DragFileProgress.exe", " -7", "DragFilePrecent"),
    ("DragFileProgress.exe", "1", "DragFilePrecent", "--pipe"),
]):
    write("fuzz_progress_args", "line%02d" % i, words(*line))

# Settings text: the first three lines name the section, key and value the target asks for.
for i, text in enumerate([
    b"Properties\nQXLoginGuide\nchina\n[Properties]\nQXLoginGuide=china\n",
    b"properties\nqxloginguide\nChina\n[properties]\nQXLOGINGUIDE=China\n",
    b"P\nk\n1\n[P]\nk=1\nk=2\n[P]\nk=3\n",
    b"P\nk\na=b\n[P]\nk=a=b\n",
    b"P\nb\n2\n[P]\na=1\n[Q\nb=2\n[R]\nc=3\n",
    b"P\nk\nv\n[P]\n=orphan\njunk line\n  = \nk=v",
    b"\xef\xbb\xbfP\nk\nv\n; comment\n# comment\n[ P ]\r\n  k  =  v  \r\n",
    b"P\na\n1\n[P]\na=1\n\0b=2\n",
]):
    write("fuzz_ini_text", "ini%02d" % i, text)


def frame(kind, target=0, msg=0, seq=0, body=b"", magic=0x43504951, version=1, length=None, source=0, flag=0, status=0):
    n = len(body) if length is None else length
    return struct.pack("<IHHIIIIBBHI", magic, version, kind, source, target, msg, seq, flag, status, 0, n) + body


# IPC frames: six bytes of read pattern (see fuzz_ipc_frames.cpp), then the stream.
read_small, read_abort = b"\x01\x02\x03\x04\x01\x00", b"\x05\x06\x07\x08\x20\x01"
write("fuzz_ipc_frames", "register", read_small + frame(1, target=0x00700000, seq=1))
write("fuzz_ipc_frames", "post_and_request", read_small + frame(2, 0x00490000, 0x00690013, body=b"1 0 0 0 word 7\n")
      + frame(3, 0x00690000, 0x00690022, seq=9, body=b"17") + frame(4, seq=9, status=0, body=b"1"))
write("fuzz_ipc_frames", "empty_body", read_small + frame(2, 0x00510000, 0x00510031))
write("fuzz_ipc_frames", "bad_magic", read_small + frame(2, magic=0x43504950))
write("fuzz_ipc_frames", "bad_version", read_small + frame(2, version=2))
write("fuzz_ipc_frames", "bad_kind", read_small + frame(5))
write("fuzz_ipc_frames", "too_long", read_small + frame(2, length=8 * 1024 * 1024 + 1))
write("fuzz_ipc_frames", "cut_body", read_small + frame(2, length=8 * 1024 * 1024)[:32] + b"x" * 40)
write("fuzz_ipc_frames", "aborted", read_abort + frame(2, body=b"abc") * 3)

# Hub scripts: op bytes as fuzz_hub_routing.cpp reads them.
def hub_frame(conn, kind, module, low=0, msg=0, flag=0, status=0, reserved=0, seq=b"\0\0\0\0"):
    return bytes([2, conn, kind, module, low]) + struct.pack("<I", msg) + bytes([flag, status, reserved]) + seq

connect3 = b"\x00\x00\x00\x00"
write("fuzz_hub_routing", "register_post", b"\x00" + connect3 + hub_frame(0, 0, 0) + hub_frame(1, 1, 0, msg=0x00490013))
write("fuzz_hub_routing", "request_reply", b"\x00" + connect3 + hub_frame(0, 0, 1) + hub_frame(1, 2, 1, msg=0x00690022)
      + hub_frame(0, 0x83, 1, seq=b"\x00"))
write("fuzz_hub_routing", "request_target_gone", b"\x00" + connect3 + hub_frame(0, 0, 2) + hub_frame(1, 2, 2)
      + b"\x01\x00")
write("fuzz_hub_routing", "replace_and_nobody", b"\x00" + connect3 + hub_frame(0, 0, 3) + hub_frame(1, 0, 3)
      + hub_frame(2, 1, 4) + hub_frame(2, 2, 5))
write("fuzz_hub_routing", "wrap", b"\x01" + connect3 + hub_frame(0, 0, 0) + hub_frame(1, 2, 0) * 20 + b"\x01\x00")

# Message bodies: the documented examples and the tests' cases.
bodies = {
    "text_notify": b"dGV4dA== 1 0 ",
    "list_start": b"0 Yi50eHQ= 3",
    "names_last": b"1 YS50eHR8Yi50eHQ=\n",
    "list_end": b"2 1024 48331 = 1048576 1 0 =\n",
    "relayed_list_end": b"2 5000 0 YS50eHQ= 65536 1 0 info\n",
    "peer_text": b"77 0 dGV4dA== c2hhZG93 2 info",
    "peer_file_start": b"0 77 0 Yi50eHQ= 3 c2hhZG93 0 0 =",
    "peer_file_end": b"2 77 1 YS50eHR8Yi50eHQ= 9000000000 = 65536 1 relay",
    "peer_press": b"3",
    "peer_bad_type": b"7 1 2",
    "release": b"3 com.ondrel.desklinq.file-transfer-session net-1 1 0 1048576 =\n",
    "release_short": b"1 = =",
    "session_info": b"remote id 65536 text\n",
    "mirror": b"6442450944 3 info\n",
    "numbers": b"-2147483649 9223372036854775808\n",
    "stop_share": b"1 2 3 4 word -5",
    "key_mouse": b"POST_END 4294967295",
    "key_state": b"1",
    "channel_open": b"1 192.168.1.5 net-7 1 c2Vzc2lvbmtleQ== cmFuZDE= cmFuZDI=",
    "tabs_and_newlines": b"\t2\n77\r\n\v1 x\f",
}
for name, body in bodies.items():
    write("fuzz_payload_readers", name, body)
for i in range(6):
    write("fuzz_payload_roundtrip", "values%d" % i, bytes((i * 37 + k * 11) % 256 for k in range(64 + 32 * i)))

for plain, encoded in [(b"f", b"Zg=="), (b"fo", b"Zm8="), (b"foo", b"Zm9v"), (b"foobar", b"Zm9vYmFy")]:
    write("fuzz_base64", encoded.decode().replace("=", "_").replace("/", "-"), encoded)
for i, bad in enumerate([b"=", b"Zg=", b"Zg===", b"Z===", b"Zg==Zg==", b"Zm9v\n", b"Zm 9v", b"Zh==", b"Zm-_"]):
    write("fuzz_base64", "bad%d" % i, bad)

utf_cases = [b"Drag and drop", "\u62d6\u653e\u6587\u4ef6.txt".encode(), "\U0001F600 smile".encode(), b"\xc3",
             b"\xff", b"a\x80b", b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xf4\x90\x80\x80",
             b"ok\xf0\x9f\x98", b"\xef\xbf\xbd", b"ab\0cd", b"\x00\xd8a\x00", b"\x00\xdc\x00\xd8"]
for i, case in enumerate(utf_cases):
    write("fuzz_utf", "case%02d" % i, case)
