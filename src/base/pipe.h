// makePipe: a pipe whose ends a child never inherits by accident and that
// never take the place of a standard descriptor.
#pragma once

#include "base/owned_fd.h"
#include "base/result.h"

namespace whichimage {

struct Pipe {
  OwnedFd readEnd;
  OwnedFd writeEnd;
};

/// How the ends behave on a read or write that would wait.
enum class PipeWaits { Block, DoNotBlock };

/// A pipe with close-on-exec set on both ends, each above descriptor 2;
/// fails as "pipe: ...".
Result<Pipe> makePipe(PipeWaits waits);

/// fd itself when it is above the standard descriptors, else a close-on-exec
/// duplicate above them (fd is closed); negative with errno on failure.
/// Otherwise a tool started with 0, 1 or 2 closed could get one of them from
/// pipe() or open(), and a dup2() onto itself in the child would keep
/// close-on-exec set there.
int moveAboveStandard(int fd);

}  // namespace whichimage
