/* Shared by the decode drivers that bench/compare runs: each reads FILE into
   memory, decodes it N times in-process and prints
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

#endif
