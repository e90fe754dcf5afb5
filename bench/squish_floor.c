/*
 * squish_floor: the least a purge of Squish message bases can do, as a
 * yardstick.
 *
 *   squish_floor [-v] [-n NAME]... BASE...
 *
 * For every BASE (a path without extension): read the base header and the
 * whole index (num_msg records) of BASE.sqi, then BASE.sqd from the start
 * with one read per 64 KiB, and compare the sender of each record's frame
 * (the XMSG from field: spaces trimmed, cut at a NUL, a to z folded) with the
 * NAMEs. Then, when anything matched, open both files for writing, take the
 * write lock on byte 0 (length 1) of .sqd as an open-file-description lock
 * without blocking, and make the writes vornafel makes, in its order, under
 * one hold: each matching frame linked out of the message chain (its
 * neighbours' next and prev links), the index records after the first match
 * moved down over every match with blank records at the end in one pwrite,
 * the base header, then each frame made free (its header) and linked to the
 * end of the free chain (the old last free frame's next link, the header's
 * free_frame and last_free_frame). Release the lock, then print the deletion
 * lines.
 *
 * Nothing is read again under the lock and nothing is checked that the
 * format does not need: that is vornafel's care, not the floor's. Records
 * with ofs 0 and update frames are passed over, as vornafel passes them over.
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
	BASE_SIZE = 256,
	FRAME_SIZE = 28,
	XMSG_SIZE = 238,
	RECORD_SIZE = 12,
	SENDER_AT = 4,
	SENDER_SIZE = 36,
};

static const uint32_t FRAME_ID = 0xAFAE4453u;

static void read_all(int fd, char *to, size_t count, uint64_t at)
{
	size_t have = 0;
	while (have < count) {
		ssize_t n = pread(fd, to + have, count - have > BLOCK ? BLOCK : count - have,
				  (off_t)(at + have));
		if (n <= 0)
			die("pread");
		have += (size_t)n;
	}
}

struct base {
	char header[BASE_SIZE];
	char *sqd, *sqi;
	size_t sqd_size;
	uint32_t records;
};

/* The positions of the matches, in index order; 0 when nothing to purge. */
static size_t scan(struct base *b, const struct names *names, size_t **matches, size_t *present)
{
	size_t count = 0;
	*matches = grown(NULL, (b->records + 1) * sizeof **matches);
	*present = 0;
	for (uint32_t p = 0; p < b->records; p++) {
		uint32_t ofs = get32(b->sqi + (size_t)p * RECORD_SIZE);
		if (ofs == 0 || (uint64_t)ofs + FRAME_SIZE + XMSG_SIZE > b->sqd_size)
			continue;
		const char *frame = b->sqd + ofs;
		if (get32(frame) != FRAME_ID || frame[24] != 0 || frame[25] != 0)
			continue;
		++*present;
		size_t shown;
		const char *sender = display_sender(frame + FRAME_SIZE + SENDER_AT, SENDER_SIZE, &shown);
		if (is_listed(sender, shown, names))
			(*matches)[count++] = p;
	}
	return count;
}

static void link_at(int fd, uint32_t frame, int field, uint32_t to, char *sqd)
{
	char bytes[4];
	put32(bytes, to);
	pwrite_all(fd, bytes, 4, (uint64_t)frame + (uint64_t)field);
	put32(sqd + frame + field, to);
}

/* vornafel's writes, in its order, under one hold of the lock. */
static void delete_matches(const char *base, struct base *b, const size_t *m, size_t count)
{
	char path[4200];
	snprintf(path, sizeof path, "%s.sqd", base);
	int sqd = open(path, O_RDWR | O_CLOEXEC);
	if (sqd < 0)
		die(path);
	snprintf(path, sizeof path, "%s.sqi", base);
	int sqi = open(path, O_WRONLY | O_CLOEXEC);
	if (sqi < 0)
		die(path);

	set_lock(sqd, F_WRLCK);
	double began = now_ms();
	char *h = b->header;
	for (size_t i = 0; i < count; i++) {
		uint32_t at = get32(b->sqi + m[i] * RECORD_SIZE);
		uint32_t next = get32(b->sqd + at + 4), prev = get32(b->sqd + at + 8);
		if (prev != 0)
			link_at(sqd, prev, 4, next, b->sqd);
		if (next != 0)
			link_at(sqd, next, 8, prev, b->sqd);
		if (get32(h + 104) == at)
			put32(h + 104, next);
		if (get32(h + 108) == at)
			put32(h + 108, prev);
	}
	size_t first = m[0], moved_count = b->records - first;
	char *moved = grown(NULL, moved_count * RECORD_SIZE);
	size_t out = 0, d = 0;
	for (size_t p = first; p < b->records; p++) {
		if (d < count && m[d] == p) {
			d++;
			continue;
		}
		memcpy(moved + out * RECORD_SIZE, b->sqi + p * RECORD_SIZE, RECORD_SIZE);
		out++;
	}
	for (; out < moved_count; out++) {
		memset(moved + out * RECORD_SIZE, 0, 4);
		memset(moved + out * RECORD_SIZE + 4, 0xFF, 8);
	}
	pwrite_all(sqi, moved, moved_count * RECORD_SIZE, first * RECORD_SIZE);
	uint32_t water = get32(h + 16), below = 0;
	for (size_t i = 0; i < count; i++)
		below += m[i] + 1 <= water;
	put32(h + 4, b->records - (uint32_t)count);
	put32(h + 8, b->records - (uint32_t)count);
	put32(h + 16, water - below);
	pwrite_all(sqd, h, BASE_SIZE, 0);
	for (size_t i = 0; i < count; i++) {
		uint32_t at = get32(b->sqi + m[i] * RECORD_SIZE);
		char frame[FRAME_SIZE];
		memcpy(frame, b->sqd + at, FRAME_SIZE);
		put32(frame + 4, 0);
		put32(frame + 8, get32(h + 116));
		put32(frame + 16, 0);
		put32(frame + 20, 0);
		frame[24] = 1;
		frame[25] = 0;
		pwrite_all(sqd, frame, FRAME_SIZE, at);
		if (get32(h + 116) != 0)
			link_at(sqd, get32(h + 116), 4, at, b->sqd);
		if (get32(h + 112) == 0)
			put32(h + 112, at);
		put32(h + 116, at);
		pwrite_all(sqd, h + 112, 8, 112);
	}
	release_lock(sqd, began, "squish_floor", base, count);
	free(moved);
	close(sqd);
	close(sqi);
}

/* The base's files read whole; 0 when they cannot be. */
static int load(const char *base, struct base *b)
{
	char path[4200];
	snprintf(path, sizeof path, "%s.sqd", base);
	int sqd = open(path, O_RDONLY | O_CLOEXEC);
	snprintf(path, sizeof path, "%s.sqi", base);
	int sqi = open(path, O_RDONLY | O_CLOEXEC);
	if (sqd < 0 || sqi < 0)
		return 0;
	off_t size = lseek(sqd, 0, SEEK_END);
	if (size < BASE_SIZE)
		return 0;
	b->sqd_size = (size_t)size;
	b->sqd = grown(NULL, b->sqd_size);
	read_all(sqd, b->sqd, b->sqd_size, 0);
	memcpy(b->header, b->sqd, BASE_SIZE);
	b->records = get32(b->header + 4);
	b->sqi = grown(NULL, (size_t)b->records * RECORD_SIZE + 1);
	read_all(sqi, b->sqi, (size_t)b->records * RECORD_SIZE, 0);
	close(sqd);
	close(sqi);
	return 1;
}

/* One base: returns how many were deleted, or -1 when it could not be read. */
static long purge_base(const char *base, const char *shown, const struct names *names)
{
	print_heading(shown);
	struct base b = {0};
	size_t *m = NULL, present = 0, count = 0;
	int readable = load(base, &b);
	if (readable)
		count = scan(&b, names, &m, &present);
	if (present == 0) {
		print_no_files();
	} else {
		char *senders = grown(NULL, count * SENDER_SIZE + 1);
		for (size_t k = 0; k < count; k++)
			memcpy(senders + k * SENDER_SIZE,
			       b.sqd + get32(b.sqi + m[k] * RECORD_SIZE) + FRAME_SIZE + SENDER_AT,
			       SENDER_SIZE);
		uint32_t *ids = grown(NULL, (count + 1) * sizeof *ids);
		for (size_t k = 0; k < count; k++)
			ids[k] = get32(b.sqi + m[k] * RECORD_SIZE + 4);
		if (count > 0)
			delete_matches(base, &b, m, count);
		for (size_t k = 0; k < count; k++) {
			size_t length;
			const char *sender = display_sender(senders + k * SENDER_SIZE, SENDER_SIZE, &length);
			print_deletion(ids[k], sender, length);
		}
		emit_text("\r\n");
		free(senders);
		free(ids);
	}
	free(m);
	free(b.sqd);
	free(b.sqi);
	return readable ? (long)count : -1;
}

int main(int argc, char **argv) { return floor_main(argc, argv, "squish_floor", purge_base); }
