/* Preloaded into a program (LD_PRELOAD), makes one of its openings of a file for writing fail
 * as on a full disk: the FAIL_OPEN_NTH'th (1 for the first) fopen of the name FAIL_OPEN_NAME,
 * spelt as the program spells it, with a mode that writes. The openings before it succeed, so a
 * file that a run writes more than once (tolvane's disparity maps, written after their search
 * and again after each later stage that changes them) can be made to fail at any of its
 * writes. Without both variables nothing changes. Built by the scripts that use it:
 *   cc -shared -fPIC -o fail_nth_open.so tests/fail_nth_open.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static atomic_long openings;

static int fails_now(const char *name, const char *mode) {
  const char *target = getenv("FAIL_OPEN_NAME");
  const char *nth = getenv("FAIL_OPEN_NTH");
  if (target == NULL || nth == NULL || name == NULL || mode == NULL) return 0;
  if (strcmp(name, target) != 0 || strpbrk(mode, "wa+") == NULL) return 0;
  return atomic_fetch_add(&openings, 1) + 1 == atol(nth);
}

typedef FILE *fopen_function(const char *, const char *);

static FILE *open_with(const char *symbol, const char *name, const char *mode) {
  if (fails_now(name, mode)) {
    errno = ENOSPC;
    return NULL;
  }
  fopen_function *next = (fopen_function *)dlsym(RTLD_NEXT, symbol);
  if (next == NULL) {
    errno = ENOSYS;
    return NULL;
  }
  return next(name, mode);
}

FILE *fopen(const char *name, const char *mode) { return open_with("fopen", name, mode); }

FILE *fopen64(const char *name, const char *mode) { return open_with("fopen64", name, mode); }
