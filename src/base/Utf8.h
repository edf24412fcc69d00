#pragma once

#include <cstddef>
#include <string>

#include <juce_core/juce_core.h>

namespace quenwick
{

// Bytes read as UTF-8; every invalid sequence, and every NUL, becomes U+FFFD, so whatever a
// file, a program or a server holds gives a valid string. JUCE's own conversion overruns its
// buffer on some invalid sequences, so no untrusted bytes go to it directly.
juce::String decodeUtf8Lossy (const char* bytes, size_t size);
juce::String decodeUtf8Lossy (const std::string& bytes);

// True when the bytes are UTF-8 without NULs, overlong forms, surrogates or anything above
// U+10FFFF: JUCE's own check lets overlong forms through, and its conversion overruns on them.
bool isValidUtf8 (const char* bytes, size_t size);

} // namespace quenwick
