#pragma once

#include <juce_core/juce_core.h>

namespace quenwick
{

// The current user's own temporary folder, "quenwick-<uid>" under $TMPDIR (when absolute) or
// /tmp, mode 0700. A folder of that name that is not a real directory owned by this user (made
// first by someone else, or a symlink) is never used: the process then takes a freshly made
// folder with a random suffix instead. Made again when it was removed meanwhile. A null File
// when no private folder can be made. Any thread.
juce::File privateTempFolder();

} // namespace quenwick
