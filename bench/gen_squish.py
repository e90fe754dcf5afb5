#!/usr/bin/env python3
"""Generate a Squish message base and the VORNAFEL.CFG that purges it.

OUT/squish/bench.{sqd,sqi} is one base of N messages with UMSGIDs from 1;
OUT/VORNAFEL.CFG names it with SQUISH:squish/bench and lists one sender.
Every K-th message (counting from 1) comes from the listed sender, in the
spellings of a stored message's sender field that match; the rest come from
ordinary senders. Each frame holds an XMSG and a text of the size an echomail
message has, with its control information, in the order written; every
500th frame has spare bytes, as a reused frame has, and a few free frames
stand between the messages.

The last line of standard output is "bases=1 messages=N listed=L": L is the
number of messages a correct purge deletes.
"""

import argparse
import os
import random
import struct

from gen_area import LISTED_FIELDS, OTHER_SENDERS, SUBJECTS, WORDS

FRAME_ID = 0xAFAE4453


def xmsg(sender, umsgid, rng):
    x = bytearray(238)
    struct.pack_into("<I", x, 0, 0x20100)
    x[4:4 + min(36, len(sender))] = sender[:36]
    x[40:43] = b"All"
    subject = rng.choice(SUBJECTS)
    x[76:76 + len(subject)] = subject
    struct.pack_into("<HHHH", x, 148, 2, 5020, rng.randrange(1, 9999), 0)
    struct.pack_into("<I", x, 214, umsgid)
    return bytes(x)


def body(rng, umsgid):
    control = b"\x01MSGID: 2:5020/%d %08x\x01PID: bench\x00" % (umsgid % 9999, umsgid)
    words = b" ".join(rng.choice(WORDS) for _ in range(rng.randrange(20, 60)))
    text = words + b"\r--- bench\r * Origin: bench (2:5020/1)\rSEEN-BY: 5020/1 2 3\r\x01PATH: 5020/1\r"
    return control, text


def write_base(out, messages, every, rng):
    os.makedirs(os.path.join(out, "squish"), exist_ok=True)
    sqd = bytearray(256)
    index = bytearray()
    offsets = []
    free = []
    listed = 0
    for i in range(1, messages + 1):
        if i % 5000 == 0:
            free.append(len(sqd))
            sqd += struct.pack("<IIIIIIHH", FRAME_ID, 0, 0, 300, 0, 0, 1, 0) + bytes(300)
        if every and i % every == 0:
            sender = LISTED_FIELDS[listed % len(LISTED_FIELDS)]
            listed += 1
        else:
            sender = rng.choice(OTHER_SENDERS)
        control, text = body(rng, i)
        used = 238 + len(control) + len(text)
        spare = 64 if i % 500 == 0 else 0
        offsets.append(len(sqd))
        sqd += struct.pack("<IIIIIIHH", FRAME_ID, 0, 0, used + spare, used, len(control), 0, 0)
        sqd += xmsg(sender, i, rng) + control + text + bytes(spare)
        index += struct.pack("<III", offsets[-1], i, rng.getrandbits(31))
    for chain in (offsets, free):
        for k, at in enumerate(chain):
            nxt = chain[k + 1] if k + 1 < len(chain) else 0
            prv = chain[k - 1] if k > 0 else 0
            struct.pack_into("<II", sqd, at + 4, nxt, prv)
    struct.pack_into("<HHIIIII", sqd, 0, 256, 0, messages, messages, 0, 0, messages + 1)
    struct.pack_into("<IIIIIIHH", sqd, 104, offsets[0] if offsets else 0,
                     offsets[-1] if offsets else 0, free[0] if free else 0,
                     free[-1] if free else 0, len(sqd), 0, 0, 28)
    with open(os.path.join(out, "squish", "bench.sqd"), "wb") as f:
        f.write(sqd)
    with open(os.path.join(out, "squish", "bench.sqi"), "wb") as f:
        f.write(index)
    with open(os.path.join(out, "VORNAFEL.CFG"), "wb") as f:
        f.write(b"SQUISH:squish/bench\r\nNAME:John Smith\r\n")
    return listed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--messages", type=int, default=100000)
    parser.add_argument("--every", type=int, default=10,
                        help="every K-th message is from the listed sender (0: none)")
    parser.add_argument("--seed", type=int, default=25)
    args = parser.parse_args()
    listed = write_base(args.out, args.messages, args.every, random.Random(args.seed))
    print("bases=1 messages=%d listed=%d" % (args.messages, listed))


if __name__ == "__main__":
    main()
