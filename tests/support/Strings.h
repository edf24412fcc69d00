#pragma once

#include <juce_core/juce_core.h>

namespace quenwick::test
{

// A string from UTF-8 source text; juce::String would read a plain char* as Latin-1.
inline juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

} // namespace quenwick::test
