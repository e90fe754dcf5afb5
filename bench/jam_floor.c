/*
 * jam_floor: the least a purge of JAM message bases can do, as a yardstick.
 *
 *   jam_floor [-v] [-n NAME]... BASE...
 *
 * For every BASE (a path without extension): read BASE.jdx and BASE.jhr from
 * the start with one read per 64 KiB, walk the index in order and each live
 * header's subfields to its first SENDERNAME, and compare the sender (spaces
 * trimmed, cut at a NUL, a to z folded) with the NAMEs. Then, when anything
 * matched, open both files for writing, take the write lock on byte 0
 * (length 1) of .jhr as an open-file-description lock without blocking, and
 * for each match, in index order: pwrite the header's attribute with DELETED
 * set, pwrite its index record as FFFFFFFF/FFFFFFFF, pwrite the fixed
 * header's modcounter + 1 and activemsgs - 1 (never below 0). Release the
 * lock, then print the deletion lines.
 *
 * Nothing is read again under the lock and nothing is checked that the
 * format does not need: that is vornafel's care, not the floor's. Empty index
 * records, DELETED headers and LOCKED headers are passed over as vornafel
 * passes them over; a header the walk cannot read is passed over too.
 *
 * It prints the report vornafel prints in redirected mode (CR LF line ends),
 * one write per line, with BASE upper-cased standing for the configured
 * value. With -v it tells on standard error how long it held the lock.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base_floor.h"

enum {
	BLOCK = 64 * 1024,
	FIXED_SIZE = 1024,
	HEADER_SIZE = 76,
	SUBFIELD_HEADER = 8,
	RECORD_SIZE = 8,
	MODCOUNTER_AT = 8,
	ACTIVEMSGS_AT = 12,
	BASEMSGNUM_AT = 20,
	SUBFIELDLEN_AT = 8,
	ATTRIBUTE_AT = 52,
	SENDERNAME = 2,
};

static const uint32_t LOCKED = 0x40000000u, DELETED = 0x80000000u;

/* A window of one file's bytes: [start, start + used). */
struct window {
	int fd;
	char *bytes;
	size_t used, room;
	uint64_t start;
};

struct match {
	uint64_t position;
	uint32_t header_offset, attribute;
	size_t sender_at, sender_length; /* in the match list's text */
};

struct matches {
	struct match *list;
	size_t count, room;
	char *text;
	size_t text_used, text_room;
};

/*
 * Makes W hold [from, from + count) of its file, reading from FROM on, BLOCK
 * bytes or COUNT if that is more; returns 0 when the file ends before.
 */
static int hold(struct window *w, uint64_t from, size_t count)
{
	if (from >= w->start && from + count <= w->start + w->used)
		return 1;
	size_t want = count > BLOCK ? count : BLOCK;
	if (want > w->room) {
		w->room = want;
		w->bytes = grown(w->bytes, w->room);
	}
	ssize_t got;
	while ((got = pread(w->fd, w->bytes, want, (off_t)from)) < 0 && errno == EINTR)
		;
	if (got < 0)
		die("pread");
	w->start = from;
	w->used = (size_t)got;
	return (size_t)got >= count;
}

static const char *at(const struct window *w, uint64_t offset)
{
	return w->bytes + (offset - w->start);
}

/* The first SENDERNAME of the subfields at S (LENGTH bytes); NULL when there is none. */
static const char *sender_of(const char *s, uint32_t length, size_t *sender_length)
{
	uint64_t pos = 0;
	while (pos + SUBFIELD_HEADER <= length) {
		unsigned lo_id = (unsigned char)s[pos] | (unsigned)(unsigned char)s[pos + 1] << 8;
		uint32_t data_length = get32(s + pos + 4);
		if (pos + SUBFIELD_HEADER + data_length > length)
			return NULL; /* runs past its header: the message is not judged */
		if (lo_id == SENDERNAME) {
			*sender_length = data_length;
			return s + pos + SUBFIELD_HEADER;
		}
		pos += SUBFIELD_HEADER + data_length;
	}
	*sender_length = 0;
	return "";
}

static void add_match(struct matches *m, uint64_t position, uint32_t offset, uint32_t attribute,
		      const char *sender, size_t length)
{
	if (m->count == m->room) {
		m->room = (m->room + 1024) * 2;
		m->list = grown(m->list, m->room * sizeof *m->list);
	}
	if (m->text_used + length > m->text_room) {
		m->text_room = (m->text_room + length + 4096) * 2;
		m->text = grown(m->text, m->text_room);
	}
	memcpy(m->text + m->text_used, sender, length);
	m->list[m->count++] = (struct match){position, offset, attribute, m->text_used, length};
	m->text_used += length;
}

struct scan {
	uint32_t modcounter, activemsgs, basemsgnum;
	uint64_t present; /* live messages, LOCKED ones too */
};

/* One index record's message: counted when live, kept in M when it matches. */
static void judge(struct window *jhr, uint64_t position, uint32_t offset,
		  const struct names *names, struct scan *scan, struct matches *m)
{
	if (offset < FIXED_SIZE || !hold(jhr, offset, HEADER_SIZE))
		return;
	const char *h = at(jhr, offset);
	if (memcmp(h, "JAM", 4) != 0)
		return;
	uint32_t attribute = get32(h + ATTRIBUTE_AT);
	if (attribute & DELETED)
		return;
	uint32_t subfields = get32(h + SUBFIELDLEN_AT);
	if (!hold(jhr, offset, HEADER_SIZE + (size_t)subfields))
		return;
	h = at(jhr, offset);
	size_t length, shown;
	const char *name = sender_of(h + HEADER_SIZE, subfields, &length);
	if (name == NULL)
		return;
	scan->present++;
	if (attribute & LOCKED)
		return;
	const char *sender = display_sender(name, length, &shown);
	if (is_listed(sender, shown, names))
		add_match(m, position, offset, attribute, sender, shown);
}

/* Reads the base; returns 0 when it cannot be read as one. */
static int scan_base(int jhr_fd, int jdx_fd, const struct names *names, struct scan *scan,
		     struct matches *m)
{
	struct window jhr = {jhr_fd, NULL, 0, 0, 0};
	if (!hold(&jhr, 0, FIXED_SIZE) || memcmp(at(&jhr, 0), "JAM", 4) != 0) {
		free(jhr.bytes);
		return 0;
	}
	scan->modcounter = get32(at(&jhr, MODCOUNTER_AT));
	scan->activemsgs = get32(at(&jhr, ACTIVEMSGS_AT));
	scan->basemsgnum = get32(at(&jhr, BASEMSGNUM_AT));

	static char index[BLOCK];
	uint64_t position = 0;
	ssize_t got;
	size_t kept = 0; /* bytes of a record cut by the end of a block */
	while ((got = read(jdx_fd, index + kept, sizeof index - kept)) != 0) {
		if (got < 0) {
			if (errno == EINTR)
				continue;
			die("read");
		}
		size_t have = kept + (size_t)got, i = 0;
		for (; i + RECORD_SIZE <= have; i += RECORD_SIZE, position++) {
			uint32_t crc = get32(index + i), offset = get32(index + i + 4);
			if (crc == 0xFFFFFFFFu && offset == 0xFFFFFFFFu)
				continue;
			judge(&jhr, position, offset, names, scan, m);
		}
		kept = have - i;
		memmove(index, index + i, kept);
	}
	free(jhr.bytes);
	return 1;
}

/* The deletion writes of every match, under one hold of the lock. */
static void delete_matches(const char *base, struct scan *scan, const struct matches *m)
{
	char path[4200];
	snprintf(path, sizeof path, "%s.jhr", base);
	int jhr = open(path, O_WRONLY | O_CLOEXEC);
	if (jhr < 0)
		die(path);
	snprintf(path, sizeof path, "%s.jdx", base);
	int jdx = open(path, O_WRONLY | O_CLOEXEC);
	if (jdx < 0)
		die(path);

	set_lock(jhr, F_WRLCK);
	double began = now_ms();
	static const char empty[RECORD_SIZE] = {-1, -1, -1, -1, -1, -1, -1, -1};
	for (size_t i = 0; i < m->count; i++) {
		const struct match *x = &m->list[i];
		char bytes[8];
		put32(bytes, x->attribute | DELETED);
		pwrite_all(jhr, bytes, 4, (uint64_t)x->header_offset + ATTRIBUTE_AT);
		pwrite_all(jdx, empty, RECORD_SIZE, x->position * RECORD_SIZE);
		scan->modcounter++;
		if (scan->activemsgs > 0)
			scan->activemsgs--;
		put32(bytes, scan->modcounter);
		put32(bytes + 4, scan->activemsgs);
		pwrite_all(jhr, bytes, 8, MODCOUNTER_AT);
	}
	release_lock(jhr, began, "jam_floor", base, m->count);
	close(jhr);
	close(jdx);
}

static int open_read(const char *base, const char *extension)
{
	char path[4200];
	snprintf(path, sizeof path, "%s%s", base, extension);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		fprintf(stderr, "jam_floor: %s: %s\n", path, strerror(errno));
	return fd;
}

/* One base: returns how many were deleted, or -1 when it could not be read. */
static long purge_base(const char *base, const char *shown, const struct names *names)
{
	static struct matches matches; /* kept from base to base */
	struct matches *m = &matches;
	print_heading(shown);

	struct scan scan = {0};
	m->count = m->text_used = 0;
	int jhr = open_read(base, ".jhr"), jdx = jhr < 0 ? -1 : open_read(base, ".jdx");
	int readable = jdx >= 0 && scan_base(jhr, jdx, names, &scan, m);
	if (jhr >= 0)
		close(jhr);
	if (jdx >= 0)
		close(jdx);
	if (!readable || scan.present == 0) {
		print_no_files();
		return readable ? 0 : -1;
	}
	if (m->count > 0)
		delete_matches(base, &scan, m);
	for (size_t i = 0; i < m->count; i++)
		print_deletion((uint64_t)scan.basemsgnum + m->list[i].position,
			       m->text + m->list[i].sender_at, m->list[i].sender_length);
	emit_text("\r\n");
	return (long)m->count;
}

int main(int argc, char **argv) { return floor_main(argc, argv, "jam_floor", purge_base); }
