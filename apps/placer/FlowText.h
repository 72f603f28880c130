#ifndef VEXA_APPS_PLACER_FLOWTEXT_H
#define VEXA_APPS_PLACER_FLOWTEXT_H

// The flow text checked before anything is read: the library's flow reader stops the program at a text it
// cannot read, and several values it reads without a word stop, hang or misdirect a step later. The text is
// split exactly as the reader splits it, and each option is read by the record's own conversion.

#include <string>

namespace placer {

/// Throws Failure for the first part of `text` that the flow reader would stop at, or that names a value
/// the step does not run with: one line naming the step, the option and the values it takes.
void checkFlowText(std::string const& text);

}  // namespace placer

#endif
