/* Decode driver for bench/compare: GNUstep base's NSPropertyListSerialization
   (see measure.h). Each decode runs in its own autorelease pool, drained
   inside the timed part, as the other drivers free their trees. */
#import <Foundation/Foundation.h>

#include "measure.h"

int main(int argc, char** argv) {
  NSAutoreleasePool* pool = [NSAutoreleasePool new];
  size_t size = 0;
  char* bytes;
  int count, i;
  long before;
  NSData* data;
  if (argc != 3) return 2;
  bytes = measureReadFile(argv[1], &size);
  if (bytes == NULL) return 1;
  data = [NSData dataWithBytesNoCopy:bytes length:size freeWhenDone:NO];
  count = atoi(argv[2]);
  before = measureRssKb();
  printf("times:");
  for (i = 0; i < count; ++i) {
    double start = measureNow();
    NSAutoreleasePool* inner = [NSAutoreleasePool new];
    NSString* error = nil;
    id root = [NSPropertyListSerialization propertyListFromData:data
                                               mutabilityOption:NSPropertyListImmutable
                                                         format:NULL
                                               errorDescription:&error];
    if (root == nil) {
      fprintf(stderr, "GNUstep: %s\n", error ? [error UTF8String] : "failed");
      return 1;
    }
    [inner release];
    printf(" %.9f", measureNow() - start);
  }
  printf("\nmemory: %ld %ld\n", before, measurePeakKb());
  [pool release];
  free(bytes);
  return 0;
}
