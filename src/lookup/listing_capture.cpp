// captureListing: the capture window's steps in order.
#include "lookup/listing_capture.h"

namespace whichimage {

CapturedListing::CapturedListing() {
  window_.createListingFile();
  window_.startShell();
  window_.waitForShell();
  window_.close();
}

// Made in place in the caller: the window that owns SIGBUS over the bytes
// never moves.
CapturedListing captureListing() { return CapturedListing(); }

}  // namespace whichimage
