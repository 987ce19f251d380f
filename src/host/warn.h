// Warnings issued from the drivers while C++ objects of the call are alive.
#ifndef QUINTAREL_HOST_WARN_H
#define QUINTAREL_HOST_WARN_H

#include <string>

namespace quintarel {

// Issues an R warning at once. R may turn it into an error (options(warn = 2))
// or a handler may leave by a non-local exit; either way R's long jump is caught
// here and rethrown as a C++ exception, so that every buffer of the call is
// destroyed before the routine boundary resumes R's unwinding. Call only from
// R's thread.
void warning(const std::string& message);

}  // namespace quintarel

#endif
