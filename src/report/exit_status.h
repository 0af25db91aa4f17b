// The tool's exit statuses, named once.
#pragma once

namespace whichimage {

enum ExitStatus : int {
  kExitSuccess = 0,
  kExitFatal = 1,  // a fatal report
  kExitAbort = 2,  // an abort report, a conversion failure or a command-line error
};

}  // namespace whichimage
