/* Shared by the decode drivers that bench/compare runs: measureMain reads
   FILE into memory, decodes it N times in-process and prints
     times: SECONDS SECONDS ...
     memory: RSS_BEFORE_KB PEAK_RSS_KB
   where RSS_BEFORE is the resident size with the file loaded, just before the
   first decode, and PEAK the high-water mark after the last. C, so that the C,
   C++ and Objective-C drivers share it. */
#ifndef WHICHIMAGE_BENCH_MEASURE_H
#define WHICHIMAGE_BENCH_MEASURE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double measureNow(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* A field of /proc/self/status in kB: VmRSS, the resident size now, or VmHWM,
   its high-water mark. Not getrusage's ru_maxrss: Linux carries that across
   exec, so a driver started by a big parent would report the parent's peak. */
static long measureStatusKb(const char* field) {
  FILE* status = fopen("/proc/self/status", "r");
  char line[256];
  size_t length = strlen(field);
  long kb = -1;
  if (status == NULL) return -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, field, length) == 0 && line[length] == ':') {
      kb = strtol(line + length + 1, NULL, 10);
    }
  }
  fclose(status);
  return kb;
}

static long measureRssKb(void) { return measureStatusKb("VmRSS"); }
static long measurePeakKb(void) { return measureStatusKb("VmHWM"); }

static char* measureReadFile(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  char* bytes;
  long length;
  if (file == NULL) return NULL;
  fseek(file, 0, SEEK_END);
  length = ftell(file);
  fseek(file, 0, SEEK_SET);
  bytes = (char*)malloc((size_t)length + 1);
  if (bytes == NULL || fread(bytes, 1, (size_t)length, file) != (size_t)length) {
    fclose(file);
    free(bytes);
    return NULL;
  }
  fclose(file);
  bytes[length] = '\0';
  *size = (size_t)length;
  return bytes;
}

/* One decode of the bytes; it frees what it built before it returns, so that
   every reader's time includes freeing its tree. Returns 0, or says on
   standard error why it failed and returns non-zero. */
typedef int (*MeasureDecode)(const char* bytes, size_t size);

/* The whole of a driver: usage "DRIVER FILE COUNT". Each call of decode is
   timed whole, the same way for every reader. */
static int measureMain(int argc, char** argv, MeasureDecode decode) {
  size_t size = 0;
  char* bytes;
  int count, i;
  long before;
  if (argc != 3) return 2;
  bytes = measureReadFile(argv[1], &size);
  if (bytes == NULL) return 1;
  count = atoi(argv[2]);
  before = measureRssKb();
  printf("times:");
  for (i = 0; i < count; ++i) {
    double start = measureNow();
    if (decode(bytes, size) != 0) return 1;
    printf(" %.9f", measureNow() - start);
  }
  printf("\nmemory: %ld %ld\n", before, measurePeakKb());
  free(bytes);
  return 0;
}

#endif
