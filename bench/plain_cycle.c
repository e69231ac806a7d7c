/* The least work one module cycle can be: read the file once, SHA-256 over it (salted like the
 * agent's check), write the copy, load it, unload it, delete it. The floor the agent's
 * InitDLL/finalize cycle is compared with in bench/run-initdll.sh.
 *
 *   plain_cycle --module FILE --folder DIR [--seconds S] [--max-cycles N]
 *
 * The last line printed is key=value pairs for scripts. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Monotonic clock, so changes to the system time during a run do not skew the elapsed time; only
   the difference of two readings means anything. */
static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* User plus system CPU time of this process so far, which counts the kernel's file and loader work
   too. The microsecond fields are added before dividing, so 700000 + 500000 µs adds 1.2 s. */
static double cpu_seconds(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/* Reports the step and errno's text and returns 1, so a caller can write return fail(...); the
   errno text fits only right after a call that sets errno. */
static int fail(const char* what) {
  fprintf(stderr, "plain_cycle: %s: %s\n", what, strerror(errno));
  return 1;
}

/* One full cycle, with digest needing room for EVP_MAX_MD_SIZE bytes. It returns 0 on success, or
   1 after a message on stderr, and main stops at the first 1. */
static int one_cycle(const char* module, const char* copy, unsigned char* digest) {
  int fd = open(module, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0)
    return fail("open");
  /* st_size sets the buffer size, so the whole file is read with one allocation. */
  size_t size = (size_t)info.st_size, done = 0;
  unsigned char* bytes = malloc(size);
  if (bytes == NULL)
    return fail("malloc");
  /* read may return fewer bytes than asked, so the loop goes on until size bytes are in; a 0 (the
     file is shorter than fstat said) counts as a failure. */
  while (done < size) {
    ssize_t got = read(fd, bytes + done, size - done);
    if (got <= 0)
      return fail("read");
    done += (size_t)got;
  }
  close(fd);

  /* Fixed 32 bytes, hashed ahead of the module in every cycle. */
  static const unsigned char salt[32];
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == NULL || EVP_DigestInit_ex(context, EVP_sha256(), NULL) != 1 ||
      EVP_DigestUpdate(context, salt, sizeof salt) != 1 ||
      EVP_DigestUpdate(context, bytes, size) != 1 ||
      EVP_DigestFinal_ex(context, digest, &length) != 1)
    return fail("sha256");
  /* The digest is computed for its cost only; nothing in this program reads it. */
  EVP_MD_CTX_free(context);

  /* O_EXCL makes the create fail if a file of this name is still there, so a leftover copy is
     never loaded in place of a fresh one. */
  fd = open(copy, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail("create the copy");
  for (done = 0; done < size;) {
    ssize_t put = write(fd, bytes + done, size - done);
    if (put <= 0)
      return fail("write");
    done += (size_t)put;
  }
  if (close(fd) != 0)
    return fail("close the copy");
  free(bytes);

  /* RTLD_NOW resolves every symbol while loading, so the cycle pays for full relocation instead of
     deferring it to first calls. */
  void* handle = dlopen(copy, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "plain_cycle: dlopen: %s\n", dlerror());
    return 1;
  }
  dlclose(handle);
  /* The same name is used in every cycle, and the O_EXCL create above needs it gone. */
  if (unlink(copy) != 0)
    return fail("delete the copy");
  return 0;
}

int main(int argc, char** argv) {
  const char* module = NULL;
  const char* folder = NULL;
  double seconds = 10;
  long max_cycles = 0; /* 0: no limit but the time */
  /* Options are read as name/value pairs, and unknown names are skipped. atol and atof give 0 for
     text that is not a number, so a bad --seconds ends at the usage check. */
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--module") == 0)
      module = argv[i + 1];
    else if (strcmp(argv[i], "--folder") == 0)
      folder = argv[i + 1];
    else if (strcmp(argv[i], "--max-cycles") == 0)
      max_cycles = atol(argv[i + 1]);
    else if (strcmp(argv[i], "--seconds") == 0)
      seconds = atof(argv[i + 1]);
  }
  if (module == NULL || folder == NULL || seconds <= 0) {
    fprintf(stderr,
            "usage: plain_cycle --module FILE --folder DIR [--seconds S] [--max-cycles N]\n");
    return 2;
  }
  char copy[4096];
  /* The pid in the name keeps runs sharing one folder apart. */
  snprintf(copy, sizeof copy, "%s/plain-copy-%ld.so", folder, (long)getpid());
  unsigned char digest[EVP_MAX_MD_SIZE];
  long cycles = 0;
  const double cpu_start = cpu_seconds(), start = now_seconds();
  double elapsed = 0;
  /* Time is checked only between cycles, so the run ends after the first cycle that passes
     seconds: at 30 ms per cycle and 10 s, that is 334 cycles and about 10.02 s. */
  while (elapsed < seconds && (max_cycles == 0 || cycles < max_cycles)) {
    if (one_cycle(module, copy, digest) != 0)
      return 1;
    ++cycles;
    elapsed = now_seconds() - start;
  }
  const double cpu = cpu_seconds() - cpu_start;
  /* Totals are divided by cycles: 10.02 s over 334 cycles prints ms_per_cycle=30.000. */
  printf("cycles=%ld seconds=%.2f ms_per_cycle=%.3f cpu_ms_per_cycle=%.3f\n", cycles, elapsed,
         1000 * elapsed / (double)cycles, 1000 * cpu / (double)cycles);
  return 0;
}
