#!/usr/bin/env python3
"""Generate stored-message areas and the VORNAFEL.CFG that purges them.

OUT/VORNAFEL.CFG lists the areas OUT/A01, OUT/A02, ... and the unwanted
senders; every K-th message (counting across all areas) comes from the listed
sender, written in varying letter case and padding, the rest from ordinary
senders, some of them deliberately close to the listed name. Message numbers
run from 1 in every area, and an area holds at most 25,000 messages, as
message numbers are 16-bit. With --messages 0 there is one empty area.

The last line of standard output is "areas=A messages=N listed=L": L is the
number of messages a correct purge deletes.
"""

import argparse
import os
import random
import struct
import sys

LISTED = b"John Smith"

# Header spellings of the listed sender that must match: the comparison folds
# a to z and trims spaces around the name; bytes after the NUL are no part of it.
LISTED_FIELDS = [
    LISTED,
    b"JOHN SMITH",
    b"john smith",
    b"  John Smith",
    LISTED + b"\0" + b"\x7f\xd5old tosser bytes",
    LISTED.ljust(36, b" "),
]

OTHER_SENDERS = [
    b"Sysop", b"Mark Lewis", b"Anna Berg", b"Tom Jennings", b"Ward Christensen",
    b"Randy Suess", b"Ken Kaplan", b"Wynn Wagner III", b"Rick Moore",
    b"Joaquim Homrighausen", b"Bob Hartman", b"Ben Baker", b"Vince Perriello",
    b"Tim Pozar", b"Jim Hall", b"Claire Dubois", b"Hans Peter Meier",
    b"Ingrid Sorensen", b"Luis Ortega", b"Mika Virtanen", b"Piotr Nowak",
    b"Sofia Rossi", b"Areafix", b"Echo Manager", b"All",
    # Near misses of the listed name: none of them may match.
    b"John Smithe", b"Jon Smith", b"John  Smith", b"John Smit", b"John Smith Jr",
    b"John Smith \0",  # a space before the NUL stays in the name
    b"J\x8fhn Smith",
]

RECIPIENTS = [b"All", b"Sysop", b"Anna Berg", b"Moderator", b"Areafix", b"Mark Lewis"]
SUBJECTS = [
    b"Re: cheap modems", b"Nodelist update", b"Echomail routing", b"Hello all",
    b"Re: Re: zone gate", b"Weekly statistics", b"Looking for a point", b"FOR SALE",
]
WORDS = (b"the node list echo mail net zone point area sysop modem baud crash "
         b"hold route file request poll session tosser packet bundle").split()
MONTHS = [b"Jan", b"Feb", b"Mar", b"Apr", b"May", b"Jun",
          b"Jul", b"Aug", b"Sep", b"Oct", b"Nov", b"Dec"]

AREA_LIMIT = 25000


def field(text, size):
    """A NUL-padded fixed-size header field (text already fitted to it)."""
    return text[:size].ljust(size, b"\0")


def date_time(rng):
    return b"%02d %s %02d  %02d:%02d:%02d" % (
        rng.randint(1, 28), rng.choice(MONTHS), rng.randint(0, 99),
        rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))


def message(sender, number, rng):
    """One stored message: the 190-byte header and a short body."""
    orig_net, orig_node = rng.randint(1, 999), rng.randint(1, 999)
    header = b"".join([
        field(sender, 36),
        field(rng.choice(RECIPIENTS), 36),
        field(rng.choice(SUBJECTS), 72),
        field(date_time(rng), 20),
        struct.pack("<13H",
                    rng.randint(0, 3),          # times read
                    rng.randint(1, 999),        # destination node
                    orig_node,                  # origin node
                    0,                          # cost
                    orig_net,                   # origin net
                    rng.randint(1, 999),        # destination net
                    2, 2, 0, 0,                 # zones and points
                    max(0, number - 1),         # reply to
                    rng.choice([0x0000, 0x0100, 0x0181]),  # attributes
                    0),                         # next reply
    ])
    assert len(header) == 190
    text = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(8, 40)))
    body = b"".join([
        b"\x01MSGID: 2:%d/%d %08x\r" % (orig_net, orig_node, rng.getrandbits(32)),
        b"\x01PID: gen_area 1\r",
        text, b"\r\r--- \r * Origin: A generated node (2:%d/%d)\r" % (orig_net, orig_node),
        b"\0",
    ])
    return header + body


def decoy_names(count, rng):
    """Names that look like senders but match none of the messages."""
    firsts = [b"Alan", b"Beth", b"Carl", b"Dora", b"Erik", b"Fay", b"Gus", b"Hanna",
              b"Ivan", b"Jane", b"Karl", b"Lena", b"Milo", b"Nora", b"Olaf", b"Pia"]
    lasts = [b"Smith", b"Smyth", b"Jones", b"Berg", b"Lewis", b"Moore", b"Hall", b"Baker"]
    names = []
    for i in range(count):
        names.append(b"%s %s %d" % (firsts[i % len(firsts)], lasts[(i // 16) % len(lasts)], i))
    rng.shuffle(names)
    return names


def area_names(messages, area_size):
    count = max(1, -(-messages // area_size))
    width = max(2, len(str(count)))
    return ["A%0*d" % (width, i + 1) for i in range(count)]


def write_config(out, areas, name_count, rng):
    """VORNAFEL.CFG with CR LF lines; the listed sender is the last NAME entry."""
    lines = [b"PATH:" + a.encode() for a in areas]
    lines += [b"NAME:" + n for n in decoy_names(name_count - 1, rng)]
    if name_count > 0:
        lines.append(b"NAME:" + LISTED)
    with open(os.path.join(out, "VORNAFEL.CFG"), "wb") as f:
        f.write(b"".join(line + b"\r\n" for line in lines))


def write_areas(out, areas, messages, area_size, every, lower, rng):
    extension = "msg" if lower else "MSG"
    listed = 0
    index = 0
    for area in areas:
        directory = os.path.join(out, area)
        os.makedirs(directory)
        in_area = min(area_size, messages - index)
        for number in range(1, in_area + 1):
            index += 1
            if every and index % every == 0:
                sender = LISTED_FIELDS[listed % len(LISTED_FIELDS)]
                listed += 1
            else:
                sender = OTHER_SENDERS[index % len(OTHER_SENDERS)]
            path = os.path.join(directory, "%d.%s" % (number, extension))
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            try:
                os.write(fd, message(sender, number, rng))
            finally:
                os.close(fd)
    return listed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="directory to create (must not exist)")
    parser.add_argument("--messages", type=int, required=True, help="messages in all areas")
    parser.add_argument("--area-size", type=int, default=AREA_LIMIT, help="messages per area")
    parser.add_argument("--every", type=int, default=10,
                        help="every K-th message is from the listed sender (0: none)")
    parser.add_argument("--names", type=int, default=1,
                        help="NAME entries in the configuration, the listed sender last")
    parser.add_argument("--case", choices=["upper", "lower"], default="upper",
                        help="letter case of the file names")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--config-only", action="store_true",
                        help="write only VORNAFEL.CFG into an existing directory")
    args = parser.parse_args()

    if not 1 <= args.area_size <= AREA_LIMIT:
        parser.error("--area-size must be 1 to %d" % AREA_LIMIT)
    if args.messages < 0 or args.every < 0 or args.names < 0:
        parser.error("counts must not be negative")

    rng = random.Random(args.seed)
    areas = area_names(args.messages, args.area_size)
    if args.config_only:
        write_config(args.out, areas, args.names, rng)
        return 0
    os.makedirs(args.out)
    write_config(args.out, areas, args.names, rng)
    listed = write_areas(args.out, areas, args.messages, args.area_size, args.every,
                         args.case == "lower", rng)
    print("areas=%d messages=%d listed=%d" % (len(areas), args.messages, listed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
