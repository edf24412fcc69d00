#pragma once

#include <cstddef>
#include <string>

#include <juce_core/juce_core.h>

#include "base/Utf8.h"

namespace quenwick
{

// Cuts a byte stream into lines at "\n", "\r\n" and a lone "\r". Bytes are kept until their
// line ends, so a character split between two reads is decoded whole.
class LineSplitter
{
public:
    void append (const char* bytes, size_t size);

    // The next complete line without its line break; false when none is complete.
    bool nextLine (juce::String& line);

    // After the end of the stream: the unfinished last line, if any.
    bool takeRest (juce::String& line);

private:
    std::string pending;
    size_t scanned = 0;
};

} // namespace quenwick
