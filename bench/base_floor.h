/*
 * What the two floors of message bases (jam_floor.c, squish_floor.c) share:
 * little-endian fields, whole writes at a position, the write lock on byte 0
 * and the clock of its hold, the sender as vornafel compares it, and the
 * command line with its loop over the bases.
 */
#ifndef BASE_FLOOR_H
#define BASE_FLOOR_H

#include <fcntl.h> /* F_OFD_SETLK: the floors define _GNU_SOURCE */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "floor_report.h"

static inline uint32_t get32(const char *p)
{
	const unsigned char *u = (const unsigned char *)p;
	return (uint32_t)u[0] | (uint32_t)u[1] << 8 | (uint32_t)u[2] << 16 | (uint32_t)u[3] << 24;
}

static inline void put32(char *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = (char)(v >> (8 * i));
}

static inline void pwrite_all(int fd, const char *bytes, size_t count, uint64_t offset)
{
	if (pwrite(fd, bytes, count, (off_t)offset) != (ssize_t)count)
		die("pwrite");
}

static inline double now_ms(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* The open-file-description lock on byte 0 (length 1), never waited for. */
static inline void set_lock(int fd, short type)
{
	struct flock lock = {.l_type = type, .l_whence = SEEK_SET, .l_start = 0, .l_len = 1};
	if (fcntl(fd, F_OFD_SETLK, &lock) != 0)
		die(type == F_UNLCK ? "unlock" : "lock (another program holds it)");
}

static int verbose; /* -v: tell how long the lock was held */

/* Releases the lock taken at BEGAN (now_ms) and, with -v, tells how long it was held. */
static inline void release_lock(int fd, double began, const char *program, const char *base,
				size_t deleted)
{
	double held = now_ms() - began;
	set_lock(fd, F_UNLCK);
	if (verbose)
		fprintf(stderr, "%s: %s: %zu deleted in one hold of %.2f ms\n", program, base, deleted,
			held);
}

/* The display sender (spaces trimmed from the end, then the start; cut at a NUL). */
static inline const char *display_sender(const char *name, size_t length, size_t *shown)
{
	while (length > 0 && name[length - 1] == ' ')
		length--;
	while (length > 0 && *name == ' ')
		name++, length--;
	const char *nul = memchr(name, '\0', length);
	*shown = nul != NULL ? (size_t)(nul - name) : length;
	return name;
}

static inline int is_listed(const char *sender, size_t length, const struct names *names)
{
	for (size_t i = 0; i < names->count; i++) {
		if (names->length[i] != length)
			continue;
		size_t k = 0;
		while (k < length && upcase_char(sender[k]) == names->text[i][k])
			k++;
		if (k == length)
			return 1;
	}
	return 0;
}

/*
 * One base, its heading and lines printed: returns how many were deleted, or
 * -1 when it could not be read.
 */
typedef long purge_base_fn(const char *base, const char *shown, const struct names *names);

/*
 * The floor's command line, [-v] [-n NAME]... BASE..., and its run: each
 * BASE purged with BASE upper-cased standing for the configured value, its
 * total, then the grand total. Status 3 when a base could not be read.
 */
static inline int floor_main(int argc, char **argv, const char *program, purge_base_fn *purge)
{
	struct names names = {0};
	int opt, status = 0;
	while ((opt = getopt(argc, argv, "vn:")) != -1) {
		switch (opt) {
		case 'v':
			verbose = 1;
			break;
		case 'n':
			add_name(&names, optarg);
			break;
		default:
			fprintf(stderr, "usage: %s [-v] [-n NAME]... BASE...\n", program);
			return 2;
		}
	}
	long total = 0;
	for (int i = optind; i < argc; i++) {
		char *shown = strdup(argv[i]);
		if (shown == NULL)
			die("strdup");
		upcase(shown, strlen(shown));
		long deleted = purge(argv[i], shown, &names);
		if (deleted < 0) {
			status = 3;
			deleted = 0;
		}
		total += deleted;
		print_area_total(deleted, shown);
		free(shown);
	}
	print_grand_total(total);
	return status;
}

#endif
