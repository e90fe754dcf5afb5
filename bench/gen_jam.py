#!/usr/bin/env python3
"""Generate a JAM message base and the VORNAFEL.CFG that purges it.

OUT/jam/bench.{jhr,jdx,jdt,jlr} is one base of N messages, numbered from
--first (basemsgnum); OUT/VORNAFEL.CFG names it with JAM:jam/bench and lists
one sender. Every K-th message (counting from 1) comes from the listed sender,
written in varying letter case and padding; the rest come from ordinary
senders, some of them close to the listed name. The headers carry what a
tosser writes for echomail (origin address, names, subject, MSGID, PID,
TZUTC, SEEN-BY and PATH lines), about 300 bytes each, in index order.

Among the messages that are not every K-th, a few kinds no purge may count:
the listed sender's header already DELETED (its index record still points at
it), the listed sender's header LOCKED, an index record emptied (FFFFFFFF,
its old header left DELETED in .jhr), and a header without a SENDERNAME
subfield.

With --utf8 the senders are UTF-8 (the listed one "Иван Петров", in
varying letter case and padding, among Cyrillic and Latin others and their
look-alikes), every header carries the kludge "CHRS: UTF-8 4", and
VORNAFEL.CFG reads CHARSET:CP866 before the base, so that each message is
read in the charset its kludge names.

The last line of standard output is "bases=1 messages=N listed=L": L is the
number of messages a correct purge deletes.
"""

import argparse
import os
import random
import struct
import sys
import zlib

from gen_area import LISTED, LISTED_FIELDS, OTHER_SENDERS as AREA_SENDERS, SUBJECTS, WORDS

# The spellings of the listed sender in stored-message areas, and one longer
# than their 36-byte field, which a JAM name may be.
LISTED_SPELLINGS = LISTED_FIELDS + [LISTED + b" " * 40]

# The senders of stored-message areas, and a longer name that is not the listed one.
OTHER_SENDERS = AREA_SENDERS + [LISTED + b" " * 30 + b"x"]

# The same for --utf8: UTF-8 senders, read in the charset of their CHRS kludge.
LISTED_UTF8 = "Иван Петров".encode()
LISTED_UTF8_SPELLINGS = [
    LISTED_UTF8, "ИВАН ПЕТРОВ".encode(), "иван петров".encode(), b"  " + LISTED_UTF8,
    "иВАН пЕТРОВ".encode(), LISTED_UTF8 + b" " * 40,
]
OTHER_UTF8_SENDERS = AREA_SENDERS + [s.encode() for s in (
    "Сергей Иванов", "Ольга Смирнова", "Дмитрий Кузнецов", "Анна Попова", "Jürgen Müller",
    # Near misses of the listed name: none of them may match.
    "Иван Петрова", "Ivan Petrov", "Ivаn Petrov", "Иван  Петров", "Петров Иван")] + [b"\xd0\x98\xd0"]
CHRS_UTF8 = b"CHRS: UTF-8 4"

RECEIVERS = [b"All", b"All", b"All", b"Sysop", b"Anna Berg", b"Moderator", b"Mark Lewis"]

TYPEECHO = 0x01000000
LOCAL = 0x00000001
LOCKED = 0x40000000
DELETED = 0x80000000

OADDRESS, SENDERNAME, RECEIVERNAME, MSGID, REPLYID, SUBJECT, PID = 0, 2, 3, 4, 5, 6, 7
FTSKLUDGE, SEENBY2D, PATH2D = 2000, 2001, 2002

# Positions (counted from 1) of the kinds that are not every K-th message.
ALREADY_DELETED, LOCKED_ONE, EMPTIED, WITHOUT_SENDER = 1009, 1013, 1019, 101


def jam_crc(text):
    """JAM's CRC-32: zlib's without the final xor, over the text with A-Z lowered."""
    return zlib.crc32(text.lower()) ^ 0xFFFFFFFF


def subfield(lo_id, data):
    return struct.pack("<HHI", lo_id, 0, len(data)) + data


def header(number, sender, attribute, text_at, text_len, rng, chrs=None):
    """One message header with its subfields (with a CHRS kludge when given)."""
    net, node = rng.randint(1, 999), rng.randint(1, 999)
    msgid = b"2:%d/%d %08x" % (net, node, rng.getrandbits(32))
    parts = [subfield(OADDRESS, b"2:%d/%d" % (net, node))]
    if sender is not None:
        parts.append(subfield(SENDERNAME, sender))
    parts += [
        subfield(RECEIVERNAME, rng.choice(RECEIVERS)),
        subfield(SUBJECT, rng.choice(SUBJECTS)),
        subfield(MSGID, msgid),
    ]
    if number % 3 == 0:
        parts.append(subfield(REPLYID, b"2:%d/%d %08x" % (net, node + 1, rng.getrandbits(32))))
    parts += [
        subfield(PID, b"GoldED+/LNX 1.1.5"),
    ]
    if chrs is not None:
        parts.append(subfield(FTSKLUDGE, chrs))
    parts += [
        subfield(FTSKLUDGE, b"TZUTC: 0100"),
        subfield(SEENBY2D, b"%d/%d %d %d 5020/1042 1043 1044 1045 1046 1047 1048" % (
            net, node, node + 1, node + 2)),
        subfield(SEENBY2D, b"5030/1081 1082 1083 5054/1 2 3 5080/102"),
        subfield(PATH2D, b"%d/%d 5020/1042" % (net, node)),
    ]
    subfields = b"".join(parts)
    date = 1700000000 + number % 10000000 * 37
    fixed = struct.pack(
        "<4sHHIIIIIIIIIIIIIIIII", b"JAM\0", 1, 0, len(subfields), 0, jam_crc(msgid),
        0xFFFFFFFF if number % 3 else jam_crc(msgid), 0, 0, 0,
        date, date + 60, date + 60, number & 0xFFFFFFFF, attribute, 0, text_at, text_len, 0xFFFFFFFF, 0)
    assert len(fixed) == 76
    return fixed + subfields


def message_text(rng):
    words = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 20)))
    return words + b"\r\r--- \r * Origin: A generated node\r"


class Base:
    def __init__(self, directory, name, first_number):
        os.makedirs(directory)
        self.path = os.path.join(directory, name)
        self.jhr = open(self.path + ".jhr", "wb")
        self.jdx = open(self.path + ".jdx", "wb")
        self.jdt = open(self.path + ".jdt", "wb")
        self.first_number = first_number
        self.jhr_size = 1024
        self.jdt_size = 0
        self.active = 0
        self.chunks = {"jhr": [], "jdx": [], "jdt": []}
        self.jhr.write(b"\0" * 1024)  # the fixed header, written at the end

    def add(self, number, sender, attribute, index_kept, rng, chrs=None):
        text = message_text(rng)
        h = header(number, sender, attribute, self.jdt_size, len(text), rng, chrs)
        receiver_crc = jam_crc(b"All")
        if index_kept:
            self.chunks["jdx"].append(struct.pack("<II", receiver_crc, self.jhr_size))
        else:
            self.chunks["jdx"].append(b"\xff" * 8)
        if index_kept and not attribute & DELETED:
            self.active += 1
        self.chunks["jhr"].append(h)
        self.chunks["jdt"].append(text)
        self.jhr_size += len(h)
        self.jdt_size += len(text)
        if len(self.chunks["jhr"]) >= 4096:
            self.flush()

    def flush(self):
        for name, f in (("jhr", self.jhr), ("jdx", self.jdx), ("jdt", self.jdt)):
            f.write(b"".join(self.chunks[name]))
            self.chunks[name] = []

    def close(self):
        self.flush()
        self.jhr.seek(0)
        self.jhr.write(struct.pack("<4sIIIII", b"JAM\0", 1700000000, 1, self.active, 0xFFFFFFFF,
                                   self.first_number).ljust(1024, b"\0"))
        for f in (self.jhr, self.jdx, self.jdt):
            f.close()
        with open(self.path + ".jlr", "wb") as f:  # two readers' last-read records
            f.write(struct.pack("<IIII", jam_crc(b"Sysop"), 1, self.first_number, self.first_number))
            f.write(struct.pack("<IIII", jam_crc(b"Anna Berg"), 2, self.first_number, self.first_number))


def write_base(out, messages, every, first_number, rng, utf8=False):
    base = Base(os.path.join(out, "jam"), "bench", first_number)
    spellings = LISTED_UTF8_SPELLINGS if utf8 else LISTED_SPELLINGS
    others = OTHER_UTF8_SENDERS if utf8 else OTHER_SENDERS
    listed_name = LISTED_UTF8 if utf8 else LISTED
    chrs = CHRS_UTF8 if utf8 else None
    listed = 0
    for i in range(1, messages + 1):
        number = first_number + i - 1
        sender = others[i % len(others)]
        attribute = TYPEECHO | (LOCAL if i % 7 == 0 else 0)
        index_kept = True
        if every and i % every == 0:
            sender = spellings[listed % len(spellings)]
            listed += 1
        elif i % ALREADY_DELETED == 0:
            sender, attribute = listed_name, attribute | DELETED
        elif i % LOCKED_ONE == 0:
            sender, attribute = listed_name, attribute | LOCKED
        elif i % EMPTIED == 0:
            sender, attribute, index_kept = listed_name, attribute | DELETED, False
        elif i % WITHOUT_SENDER == 0:
            sender = None
        base.add(number, sender, attribute, index_kept, rng, chrs)
    base.close()
    return listed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="directory to create (must not exist)")
    parser.add_argument("--messages", type=int, required=True, help="messages in the base")
    parser.add_argument("--every", type=int, default=10,
                        help="every K-th message is from the listed sender (0: none)")
    parser.add_argument("--first", type=int, default=1, help="the first message number")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--utf8", action="store_true",
                        help="UTF-8 senders with CHRS kludges, the base under CHARSET:")
    args = parser.parse_args()
    if args.messages < 0 or args.every < 0 or not 0 <= args.first <= 0xFFFFFFFF:
        parser.error("counts must not be negative, the first number must be 32-bit")

    rng = random.Random(args.seed)
    os.makedirs(args.out)
    with open(os.path.join(args.out, "VORNAFEL.CFG"), "wb") as f:
        if args.utf8:
            f.write(b"CHARSET:CP866\r\nJAM:jam/bench\r\nNAME:" + LISTED_UTF8 + b"\r\n")
        else:
            f.write(b"JAM:jam/bench\r\nNAME:" + LISTED + b"\r\n")
    listed = write_base(args.out, args.messages, args.every, args.first, rng, args.utf8)
    print("bases=1 messages=%d listed=%d" % (args.messages, listed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
