/* Decode driver for bench/compare: GNUstep base's NSPropertyListSerialization
   (see measure.h). Each decode runs in its own autorelease pool, drained
   before it returns, as the other drivers free their trees. */
#import <Foundation/Foundation.h>

#include "measure.h"

static int decode(const char* bytes, size_t size) {
  NSAutoreleasePool* pool = [NSAutoreleasePool new];
  NSData* data = [NSData dataWithBytesNoCopy:(void*)bytes length:size freeWhenDone:NO];
  NSString* error = nil;
  id root = [NSPropertyListSerialization propertyListFromData:data
                                             mutabilityOption:NSPropertyListImmutable
                                                       format:NULL
                                             errorDescription:&error];
  if (root == nil) fprintf(stderr, "GNUstep: %s\n", error ? [error UTF8String] : "failed");
  [pool release];
  return root == nil ? 1 : 0;
}

int main(int argc, char** argv) {
  NSAutoreleasePool* pool = [NSAutoreleasePool new];
  int status = measureMain(argc, argv, decode);
  [pool release];
  return status;
}
