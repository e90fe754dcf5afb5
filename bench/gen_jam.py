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


def header(number, sender, attribute, text_at, text_len, rng):
    """One message header with its subfields."""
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

    def add(self, number, sender, attribute, index_kept, rng):
        text = message_text(rng)
        h = header(number, sender, attribute, self.jdt_size, len(text), rng)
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


def write_base(out, messages, every, first_number, rng):
    base = Base(os.path.join(out, "jam"), "bench", first_number)
    listed = 0
    for i in range(1, messages + 1):
        number = first_number + i - 1
        sender = OTHER_SENDERS[i % len(OTHER_SENDERS)]
        attribute = TYPEECHO | (LOCAL if i % 7 == 0 else 0)
        index_kept = True
        if every and i % every == 0:
            sender = LISTED_SPELLINGS[listed % len(LISTED_SPELLINGS)]
            listed += 1
        elif i % ALREADY_DELETED == 0:
            sender, attribute = LISTED, attribute | DELETED
        elif i % LOCKED_ONE == 0:
            sender, attribute = LISTED, attribute | LOCKED
        elif i % EMPTIED == 0:
            sender, attribute, index_kept = LISTED, attribute | DELETED, False
        elif i % WITHOUT_SENDER == 0:
            sender = None
        base.add(number, sender, attribute, index_kept, rng)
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
    args = parser.parse_args()
    if args.messages < 0 or args.every < 0 or not 0 <= args.first <= 0xFFFFFFFF:
        parser.error("counts must not be negative, the first number must be 32-bit")

    rng = random.Random(args.seed)
    os.makedirs(args.out)
    with open(os.path.join(args.out, "VORNAFEL.CFG"), "wb") as f:
        f.write(b"JAM:jam/bench\r\nNAME:" + LISTED + b"\r\n")
    listed = write_base(args.out, args.messages, args.every, args.first, rng)
    print("bases=1 messages=%d listed=%d" % (args.messages, listed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
