/*
 * What every floor (floor.c for stored-message areas, jam_floor.c and
 * squish_floor.c for message bases) shares: the listed names and vornafel's
 * report in redirected mode, CR LF line ends, one write per line.
 */
#ifndef FLOOR_REPORT_H
#define FLOOR_REPORT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct names {
	char **text; /* upper-cased */
	size_t *length;
	size_t count;
};

static inline void die(const char *what)
{
	perror(what);
	exit(1);
}

static inline void *grown(void *p, size_t size)
{
	p = realloc(p, size);
	if (p == NULL)
		die("realloc");
	return p;
}

static inline void emit(const char *line, size_t length)
{
	if (write(STDOUT_FILENO, line, length) != (ssize_t)length)
		die("write");
}

static inline void emit_text(const char *text) { emit(text, strlen(text)); }

static inline char upcase_char(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

static inline void upcase(char *s, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (s[i] >= 'a' && s[i] <= 'z')
			s[i] = (char)(s[i] - 'a' + 'A');
}

/* A NAME as vornafel keeps it: without surrounding spaces, upper-cased. */
static inline void add_name(struct names *names, const char *value)
{
	while (*value == ' ')
		value++;
	size_t n = strlen(value);
	while (n > 0 && value[n - 1] == ' ')
		n--;
	names->text = grown(names->text, (names->count + 1) * sizeof *names->text);
	names->length = grown(names->length, (names->count + 1) * sizeof *names->length);
	char *copy = strndup(value, n);
	if (copy == NULL)
		die("strndup");
	upcase(copy, n);
	names->text[names->count] = copy;
	names->length[names->count] = n;
	names->count++;
}

/* Writes NUMBER in decimal at TO; returns the end. */
static inline char *put_number(char *to, uint64_t number)
{
	char digits[24];
	size_t n = 0;
	do
		digits[n++] = (char)('0' + number % 10);
	while ((number /= 10) != 0);
	while (n > 0)
		*to++ = digits[--n];
	return to;
}

/*
 * "Killed message # N" and "from:" at column 24, the sender at column 30;
 * a number of more than five digits is followed by one space instead, and so
 * is "from:".
 */
static inline void print_deletion(uint64_t number, const char *sender, size_t length)
{
	static const char killed[] = "Killed message # ";
	char fixed[128];
	char *line = length + 64 > sizeof fixed ? grown(NULL, length + 64) : fixed;
	memcpy(line, killed, sizeof killed - 1);
	char *end = put_number(line + sizeof killed - 1, number);
	*end++ = ' ';
	while (end < line + 23)
		*end++ = ' ';
	memcpy(end, "from: ", 6);
	end += 6;
	memcpy(end, sender, length);
	end += length;
	memcpy(end, "\r\n", 2);
	emit(line, (size_t)(end + 2 - line));
	if (line != fixed)
		free(line);
}

static inline void print_heading(const char *shown)
{
	char line[4200];
	emit_text("\r\n");
	snprintf(line, sizeof line, "Scanning %s ...\r\n", shown);
	emit_text(line);
	emit_text("\r\n");
}

static inline void print_no_files(void)
{
	emit_text("\r\n");
	emit_text("\a             ** No Files **\r\n");
	emit_text("\r\n");
}

static inline void print_area_total(long deleted, const char *shown)
{
	char line[4200];
	emit_text("\r\n");
	snprintf(line, sizeof line, "Total of %ld messages deleted from %s\r\n", deleted, shown);
	emit_text(line);
	emit_text("\r\n");
}

static inline void print_grand_total(long total)
{
	char line[64];
	emit_text("\r\n");
	snprintf(line, sizeof line, " %ld Messages Deleted\r\n", total);
	emit_text(line);
}

#endif
