/*
 * floor: the least a purge of stored-message areas can do, as a yardstick.
 *
 *   floor [-d] [-n NAME]... DIR...
 *
 * For every DIR: list the directory, then for each NNN.MSG entry (any letter
 * case) openat, fstat, read the 190-byte header, close, compare the sender
 * with the NAMEs, and unlinkat on a match: four calls per message kept, two
 * more (unlinkat and the report line's write) per message deleted.
 *
 * With -d it makes the calls of vornafel's careful open and delete instead:
 *   kept:    openat (read-only, O_NOFOLLOW | O_NONBLOCK), statx (type, mode,
 *            owner, inode, the immutable and append-only attributes), read,
 *            close;
 *   deleted: those, and while the message is still open faccessat(W_OK,
 *            AT_EACCESS) where the process does not own the file and the
 *            F_GETLK lock test; after the close renameat2(RENAME_NOREPLACE)
 *            to a private name in the same directory, statx of the private
 *            name to check it is the file that was read, unlinkat of the
 *            private name, and the report line's write.
 * That is four calls per message kept and ten per message deleted (nine where
 * the process owns the file). What is not a regular file, not the inode the
 * listing saw, read-only by its owner write bit, immutable or append-only,
 * not writable or locked is passed over, as vornafel passes it over.
 *
 * It prints the same report as vornafel in redirected mode (CR LF line ends),
 * one write per line, with DIR upper-cased and ended by a backslash standing
 * for the configured path. It is meant for the generated areas of
 * gen_area.py: plain decimal message numbers, senders without control bytes.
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

#include "floor_report.h"

enum { HEADER_SIZE = 190, SENDER_SIZE = 36 };

static int design_calls; /* -d */
static uid_t effective_uid;
static char private_name[64]; /* ".floor-PID-COUNTER": not an 8.3 name */
static size_t private_prefix_length;
static unsigned long private_counter;

struct listing {
	char *bytes; /* NUL-separated names */
	size_t used, room;
	ino_t *inodes; /* the inode of each name, as the listing saw it */
	size_t count, inode_room;
};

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
		if (list->count == list->inode_room) {
			list->inode_room = (list->inode_room + 1) * 2;
			list->inodes = realloc(list->inodes, list->inode_room * sizeof *list->inodes);
			if (list->inodes == NULL)
				die("realloc");
		}
		memcpy(list->bytes + list->used, entry->d_name, n);
		list->used += n;
		list->inodes[list->count++] = entry->d_ino;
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

/* The plain floor's message: returns 1 when it was deleted. */
static int purge_plain(int dirfd, const char *name, long number, const struct names *names)
{
	int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return 0;
	}
	char header[HEADER_SIZE];
	ssize_t got = read(fd, header, sizeof header);
	close(fd);
	if (got < 0)
		return 0;
	memset(header + got, ' ', sizeof header - (size_t)got);

	char display[SENDER_SIZE];
	size_t length = display_sender(header, display);
	if (!is_listed(display, length, names))
		return 0;
	if (unlinkat(dirfd, name, 0) != 0)
		die(name);
	print_deletion(number, display, length);
	return 1;
}

enum { STATX_WANTED = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO };

/* What the opened message's statx says: may it be judged at all? */
static int may_be_judged(const struct statx *stx, ino_t listed)
{
	if (!S_ISREG(stx->stx_mode) || (listed != 0 && stx->stx_ino != listed))
		return 0;
	if (!(stx->stx_mode & S_IWUSR)) /* read-only */
		return 0;
	return (stx->stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) == 0;
}

/* A matching message, still open: may this process delete it? */
static int may_be_deleted(int dirfd, const char *name, int fd, const struct statx *stx)
{
	if (stx->stx_uid != effective_uid && faccessat(dirfd, name, W_OK, AT_EACCESS) != 0)
		return 0;
	struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
	return fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
}

static int same_file(const struct statx *a, const struct statx *b)
{
	return a->stx_ino == b->stx_ino && a->stx_dev_major == b->stx_dev_major &&
	       a->stx_dev_minor == b->stx_dev_minor;
}

/*
 * Deletes NAME, the file STX describes: renamed to a private name first, so
 * that the name checked is the name unlinked.
 */
static void delete_checked(int dirfd, const char *name, const struct statx *stx)
{
	*put_number(private_name + private_prefix_length, ++private_counter) = '\0';
	if (renameat2(dirfd, name, dirfd, private_name, RENAME_NOREPLACE) != 0)
		die(name);
	struct statx now;
	if (statx(dirfd, private_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &now) != 0 ||
	    !same_file(&now, stx)) {
		renameat2(dirfd, private_name, dirfd, name, RENAME_NOREPLACE);
		fprintf(stderr, "floor: %s changed before its delete\n", name);
		exit(1);
	}
	if (unlinkat(dirfd, private_name, 0) != 0)
		die(private_name);
}

/* The message with vornafel's calls (-d): returns 1 when it was deleted. */
static int purge_design(int dirfd, const char *name, ino_t listed, long number,
			const struct names *names)
{
	int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return 0;
	struct statx stx;
	char header[HEADER_SIZE];
	ssize_t got = -1;
	if (statx(fd, "", AT_EMPTY_PATH, STATX_WANTED, &stx) == 0 && may_be_judged(&stx, listed))
		got = read(fd, header, sizeof header);
	if (got < 0) {
		close(fd);
		return 0;
	}
	memset(header + got, ' ', sizeof header - (size_t)got);

	char display[SENDER_SIZE];
	size_t length = display_sender(header, display);
	int deletable = is_listed(display, length, names) && may_be_deleted(dirfd, name, fd, &stx);
	close(fd);
	if (!deletable)
		return 0;
	delete_checked(dirfd, name, &stx);
	print_deletion(number, display, length);
	return 1;
}

/* One listed entry: returns 1 when it was deleted. */
static int purge_message(int dirfd, const char *name, ino_t listed, const struct names *names)
{
	long number = message_number(name);
	if (number <= 0)
		return 0;
	if (design_calls)
		return purge_design(dirfd, name, listed, number, names);
	return purge_plain(dirfd, name, number, names);
}

static long purge_area(const char *dir, const char *path, const struct names *names,
		       struct listing *list)
{
	long deleted = 0;

	print_heading(path);

	DIR *d = opendir(dir);
	if (d != NULL)
		list_messages(d, list);
	if (d == NULL || list->count == 0) {
		print_no_files();
	} else {
		const char *name = list->bytes;
		for (size_t i = 0; i < list->count; i++, name += strlen(name) + 1)
			deleted += purge_message(dirfd(d), name, list->inodes[i], names);
		emit_text("\r\n");
	}
	if (d != NULL)
		closedir(d);
	return deleted;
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

	effective_uid = geteuid();
	private_prefix_length = (size_t)snprintf(private_name, sizeof private_name, ".floor-%ld-",
						 (long)getpid());

	long total = 0;
	for (int i = optind; i < argc; i++) {
		char *path = display_path(argv[i]);
		long deleted = purge_area(argv[i], path, &names, &list);
		total += deleted;
		print_area_total(deleted, path);
		free(path);
	}
	print_grand_total(total);
	return 0;
}
