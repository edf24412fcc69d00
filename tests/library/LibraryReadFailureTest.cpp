#include <gtest/gtest.h>

#include "library/LibraryJson.h"
#include "library/LibraryStore.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

TEST (LibraryReadFailure, TheReaderSaysWhyATextIsNoLibrary)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* reasonHas;
    };

    const Case cases[] = {
        { "broken JSON", "{\"tracks\": [", "parse error" },
        { "not an object", "[1, 2]", "" },
        { "a track list of the wrong type", "{\"tracks\": 5}", "" },
    };

    for (const auto& c : cases)
    {
        const auto read = readLibraryText (c.text);
        ASSERT_TRUE (read.failed()) << c.what;
        EXPECT_TRUE (read.getErrorMessage().isNotEmpty()) << c.what;
        EXPECT_TRUE (read.getErrorMessage().contains (c.reasonHas)) << c.what << ": " << read.getErrorMessage();
        EXPECT_FALSE (parseLibraryText (c.text).has_value()) << c.what;
    }

    const auto good = readLibraryText ("{\"volume\": 0.5}");
    ASSERT_TRUE (good.wasOk()) << good.getErrorMessage();
    EXPECT_EQ (good.get().volume, 0.5);
    EXPECT_TRUE (good.getErrorMessage().isEmpty());
}

// The parser quotes the bytes it stopped at: the first byte of a character, or bytes that were
// never UTF-8 in a text built from them. The reason must still be a sound string.
TEST (LibraryReadFailure, AReasonQuotingPartOfACharacterIsStillText)
{
    const juce::String texts[] = {
        juce::String::fromUTF8 ("{\"volume\": \xc3\xa9}"),
        juce::String::fromUTF8 ("{\"tracks\": [\xe2\x86\x92]}"),
        juce::String::fromUTF8 ("{\"volume\": \xff\xfe}", 14),
    };

    for (const auto& text : texts)
    {
        const auto read = readLibraryText (text);
        ASSERT_TRUE (read.failed());
        EXPECT_TRUE (read.getErrorMessage().contains ("parse error")) << read.getErrorMessage();
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (read.getErrorMessage().toRawUTF8(), 1 << 20));
    }
}

TEST (LibraryReadFailure, TheStoreKeepsWhyItCouldNotReadItsLibrary)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reasonHas;
    };

    const Case cases[] = {
        { "broken JSON", "{\"tracks\": [", "parse error" },
        { "not UTF-8", "{\"volume\": \"\xff\xfe\"}", "not UTF-8" },
    };

    for (const auto& c : cases)
    {
        test::TempFolder temp;
        temp.child ("library.json").replaceWithData (c.bytes.data(), c.bytes.size());

        LibraryStore::Options options;
        options.root = temp.path();
        const LibraryStore store (std::move (options));

        EXPECT_TRUE (store.isReadOnly()) << c.what;
        EXPECT_TRUE (store.getLoadResult().failed()) << c.what;
        EXPECT_TRUE (store.getLoadResult().getErrorMessage().contains (c.reasonHas))
            << c.what << ": " << store.getLoadResult().getErrorMessage();
    }

    test::TempFolder fresh;
    LibraryStore::Options options;
    options.root = fresh.path();
    EXPECT_TRUE (LibraryStore (std::move (options)).getLoadResult().wasOk()) << "a new library is no failure";
}

} // namespace
} // namespace quenwick
