#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from real messages of both protocols.

Inputs of the stream readers are series of pieces: a length byte (piece length - 1), then the
piece, as fuzz/fuzzinput.h reads them. Run from the repository root; the files are committed.
"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def pieces(stream, size):
    out = bytearray()
    for at in range(0, len(stream), size):
        piece = stream[at:at + size]
        out.append(len(piece) - 1)
        out += piece
    return bytes(out)


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def streams(target, name, stream):
    for size in (1, 7, 64, 256):
        write(target, "%s-%d" % (name, size), pieces(stream, size))


entry = b"10.203.0.2 | song.mp3 |    4096 KB"
info_block = (b"#PEERNAME#kim#SERVER#10.203.0.3#SERVER#10.203.0.4#ONPEER#lee | 10.203.0.5"
              b"#FILENAME#" + entry + b"#FILENAME#10.203.0.2 | \xb0\xa1.txt |    1 KB"
              b"#REQUESTINFO#")
streams("fuzz_controlreceiver", "infoblock", info_block)
streams("fuzz_controlreceiver", "chat", b"#MSG#kim : \xec\x95\x88\xeb\x85\x95#MSG#lee : hi")
streams("fuzz_controlreceiver", "answer", info_block[:-len(b"#REQUESTINFO#")] + b"#MSG#x : y")

chunk = bytes(range(256)) * 3
replies = (b"#FILEDOWNSTART#768#/home/kim/share\\song.mp3#"
           b"#FILEDOWNLOADING#512#" + chunk[:512] +
           b"#FILEDOWNLOADING#256#" + chunk[512:])
streams("fuzz_filereplies", "download", replies)
streams("fuzz_filereplies", "refusal", b"#FILENOTFOUND#")
streams("fuzz_filereplies", "tags-inside", b"#FILEDOWNSTART#17#a\\b#"
        b"#FILEDOWNLOADING#17##FILENOTFOUND#abc")

streams("fuzz_filerequests", "request", b"#REQUESTFILE#a.txt")
streams("fuzz_filerequests", "chunks", b"#FILEDOWNLOADED#SHARE\\a.txt#0#"
        b"#FILEDOWNLOADED#SHARE\\a.txt#102400#")
streams("fuzz_filerequests", "outside", b"#REQUESTFILE#../secret.txt#"
        b"#FILEDOWNLOADED#SHARE\\..\\secret.txt#0#")
streams("fuzz_filerequests", "subfolders", b"#REQUESTFILE#sub\\inner.txt#"
        b"#FILEDOWNLOADED#SHARE\\sub\\inner.txt#0#"
        b"#FILEDOWNLOADED#SHARE\\sub\\up\\secret.txt#0#"
        b"#FILEDOWNLOADED#SHARE\\sub\\out.txt#0#")

write("fuzz_inifile", "settings", b"[PEER]\r\nID=kim\r\nShareDir=/home/kim/share\r\nMaxClient=5\r\n"
      b"MaxUpSpeed=0\r\nMaxDownSpeed=0\r\nDownDir=/home/kim/Down\r\nTempDir=\r\n")
write("fuzz_inifile", "cp949", b"[peer]\n id = \"\xb0\xa1\xb3\xaa\" \n;note\r\n[OTHER]\nID=x")
write("fuzz_listfile", "servers", b"10.203.0.3\r\n10.203.0.4\r\n")
write("fuzz_listfile", "peers", b"kim | 10.203.0.2\rlee | 10.203.0.5\n\xb0\xa1 | 10.203.0.6")


def datagram(kind, instance, control, file, version, count, name, magic=b"MNDP", ver=1):
    return (magic + bytes([ver, kind]) + instance.to_bytes(8, "big") + control.to_bytes(2, "big")
            + file.to_bytes(2, "big") + version.to_bytes(4, "big") + count.to_bytes(4, "big")
            + bytes([len(name)]) + name)


write("fuzz_discoverydatagram", "announce", datagram(1, 0x1122334455667788, 8508, 8509, 7, 200,
                                                     b"kim"))
write("fuzz_discoverydatagram", "query", datagram(2, 1, 8508, 8509, 0, 0, b""))
write("fuzz_discoverydatagram", "bye", datagram(3, 2, 8508, 8509, 1, 1, b"\xb0\xa1" * 32))
write("fuzz_discoverydatagram", "long-name", datagram(1, 3, 1, 1, 1, 1, b"x" * 65))
