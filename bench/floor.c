/*
 * floor: the least a purge of stored-message areas can do, as a yardstick.
 *
 *   floor [-d] [-n NAME]... DIR...
 *
 * For every DIR: list the directory, then for each NNN.MSG entry (any letter
 * case) openat, fstat, read the 190-byte header, close, compare the sender
 * with the NAMEs, and unlinkat on a match. With -d it also makes the calls
 * vornafel's design adds: the open asks for reading and writing, a lock test
 * (F_GETLK) follows the fstat, and an fstatat of the name checks before the
 * unlinkat that it still names the file that was read. It prints the same report as
 * vornafel in redirected mode (CR LF line ends), one write per line, with
 * DIR upper-cased and ended by a backslash standing for the configured path.
 * It is meant for the generated areas of gen_area.py: plain decimal message
 * numbers, senders without control bytes.
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { HEADER_SIZE = 190, SENDER_SIZE = 36 };

static int design_calls; /* -d */

struct names {
	char **text;
	size_t *length;
	size_t count;
};

struct listing {
	char *bytes; /* NUL-separated names */
	size_t used, room;
	size_t count;
};

static void die(const char *what)
{
	perror(what);
	exit(1);
}

static void emit(const char *line, size_t length)
{
	if (write(STDOUT_FILENO, line, length) != (ssize_t)length)
		die("write");
}

static void emit_text(const char *text) { emit(text, strlen(text)); }

static void upcase(char *s, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (s[i] >= 'a' && s[i] <= 'z')
			s[i] = (char)(s[i] - 'a' + 'A');
}

static char *display_path(const char *dir)
{
	size_t n = strlen(dir);
	char *path = malloc(n + 2);
	if (path == NULL)
		die("malloc");
	memcpy(path, dir, n + 1);
	upcase(path, n);
	if (n == 0 || path[n - 1] != '\\') {
		path[n] = '\\';
		path[n + 1] = '\0';
	}
	return path;
}

/* The message number of NNN.MSG, or 0 for any other name. */
static long message_number(const char *name)
{
	const char *dot = strchr(name, '.');
	if (dot == NULL || dot == name || strcasecmp(dot, ".msg") != 0)
		return 0;
	long number = 0;
	for (const char *p = name; p < dot; p++) {
		if (!isdigit((unsigned char)*p))
			return 0;
		number = number * 10 + (*p - '0');
		if (number > 32767)
			return 0;
	}
	return number;
}

static int is_message_name(const char *name)
{
	const char *dot = strrchr(name, '.');
	return dot != NULL && dot != name && strcasecmp(dot, ".msg") == 0;
}

static void list_messages(DIR *dir, struct listing *list)
{
	struct dirent *entry;
	list->used = list->count = 0;
	while ((entry = readdir(dir)) != NULL) {
		if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
			continue;
		if (!is_message_name(entry->d_name))
			continue;
		size_t n = strlen(entry->d_name) + 1;
		if (list->used + n > list->room) {
			list->room = (list->room + n) * 2;
			list->bytes = realloc(list->bytes, list->room);
			if (list->bytes == NULL)
				die("realloc");
		}
		memcpy(list->bytes + list->used, entry->d_name, n);
		list->used += n;
		list->count++;
	}
}

/*
 * The sender as printed (spaces trimmed from both ends, cut at the first NUL)
 * into display; returns its length.
 */
static size_t display_sender(const char *header, char *display)
{
	size_t end = SENDER_SIZE, start = 0;
	while (end > 0 && header[end - 1] == ' ')
		end--;
	while (start < end && header[start] == ' ')
		start++;
	const char *nul = memchr(header + start, '\0', end - start);
	if (nul != NULL)
		end = (size_t)(nul - header);
	memcpy(display, header + start, end - start);
	return end - start;
}

static int is_listed(const char *display, size_t length, const struct names *names)
{
	char match[SENDER_SIZE];
	memcpy(match, display, length);
	upcase(match, length);
	for (size_t i = 0; i < names->count; i++)
		if (names->length[i] == length && memcmp(names->text[i], match, length) == 0)
			return 1;
	return 0;
}

static void print_deletion(long number, const char *sender, size_t length)
{
	char line[128];
	int n = snprintf(line, sizeof line, "Killed message # %ld ", number);
	while (n < 23)
		line[n++] = ' ';
	memcpy(line + n, "from: ", 6);
	n += 6;
	memcpy(line + n, sender, length);
	n += (int)length;
	memcpy(line + n, "\r\n", 2);
	emit(line, (size_t)n + 2);
}

static void print_no_files(void)
{
	emit_text("\r\n");
	emit_text("\a             ** No Files **\r\n");
	emit_text("\r\n");
}

/* One message file: returns 1 when it was deleted. */
static int purge_message(int dirfd, const char *name, const struct names *names)
{
	long number = message_number(name);
	if (number <= 0)
		return 0;
	int fd = openat(dirfd, name, (design_calls ? O_RDWR : O_RDONLY) | O_CLOEXEC);
	if (fd < 0)
		return 0;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return 0;
	}
	if (design_calls) {
		struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
		if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK) {
			close(fd);
			return 0;
		}
	}
	char header[HEADER_SIZE];
	memset(header, ' ', sizeof header);
	if (read(fd, header, sizeof header) < 0)
		memset(header, ' ', sizeof header);
	close(fd);

	char display[SENDER_SIZE];
	size_t length = display_sender(header, display);
	if (!is_listed(display, length, names))
		return 0;
	if (design_calls) {
		struct stat now;
		if (fstatat(dirfd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
		    now.st_dev != st.st_dev || now.st_ino != st.st_ino)
			die(name);
	}
	if (unlinkat(dirfd, name, 0) != 0)
		die(name);
	print_deletion(number, display, length);
	return 1;
}

static long purge_area(const char *dir, const char *path, const struct names *names,
		       struct listing *list)
{
	long deleted = 0;
	char line[4200];

	emit_text("\r\n");
	snprintf(line, sizeof line, "Scanning %s ...\r\n", path);
	emit_text(line);
	emit_text("\r\n");

	DIR *d = opendir(dir);
	if (d != NULL)
		list_messages(d, list);
	if (d == NULL || list->count == 0) {
		print_no_files();
	} else {
		const char *name = list->bytes;
		for (size_t i = 0; i < list->count; i++, name += strlen(name) + 1)
			deleted += purge_message(dirfd(d), name, names);
		emit_text("\r\n");
	}
	if (d != NULL)
		closedir(d);
	return deleted;
}

static void add_name(struct names *names, const char *value)
{
	while (*value == ' ')
		value++;
	size_t n = strlen(value);
	while (n > 0 && value[n - 1] == ' ')
		n--;
	names->text = realloc(names->text, (names->count + 1) * sizeof *names->text);
	names->length = realloc(names->length, (names->count + 1) * sizeof *names->length);
	if (names->text == NULL || names->length == NULL)
		die("realloc");
	char *copy = strndup(value, n);
	if (copy == NULL)
		die("strndup");
	upcase(copy, n);
	names->text[names->count] = copy;
	names->length[names->count] = n;
	names->count++;
}

int main(int argc, char **argv)
{
	struct names names = {0};
	struct listing list = {0};
	int opt;

	while ((opt = getopt(argc, argv, "dn:")) != -1) {
		switch (opt) {
		case 'd':
			design_calls = 1;
			break;
		case 'n':
			add_name(&names, optarg);
			break;
		default:
			fprintf(stderr, "usage: floor [-d] [-n NAME]... DIR...\n");
			return 2;
		}
	}

	long total = 0;
	char line[4200];
	for (int i = optind; i < argc; i++) {
		char *path = display_path(argv[i]);
		long deleted = purge_area(argv[i], path, &names, &list);
		total += deleted;
		emit_text("\r\n");
		snprintf(line, sizeof line, "Total of %ld messages deleted from %s\r\n", deleted, path);
		emit_text(line);
		emit_text("\r\n");
		free(path);
	}
	emit_text("\r\n");
	snprintf(line, sizeof line, " %ld Messages Deleted\r\n", total);
	emit_text(line);
	return 0;
}
