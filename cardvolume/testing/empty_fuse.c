/* A FUSE file system whose root is an empty folder, for tests that need a FUSE mount.
 * Usage: empty_fuse MOUNTPOINT (stays in the foreground until unmounted). */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fuse.h>
#include <string.h>
#include <sys/stat.h>

static int getattrOf(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(path, "/") != 0) return -ENOENT;
  memset(st, 0, sizeof *st);
  st->st_mode = S_IFDIR | 0755;
  st->st_nlink = 2;
  return 0;
}

static int readdirOf(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                     enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  return 0;
}

static const struct fuse_operations operations = {.getattr = getattrOf, .readdir = readdirOf};

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char* args[] = {argv[0], "-f", "-s", argv[1], NULL};
  return fuse_main(4, args, &operations, NULL);
}
