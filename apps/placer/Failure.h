#ifndef VEXA_APPS_PLACER_FAILURE_H
#define VEXA_APPS_PLACER_FAILURE_H

#include <stdexcept>
#include <string>

namespace placer {

/// Bad usage, input or output: printed as the one line "placer: <what()>", and the run ends with status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace placer

#endif
