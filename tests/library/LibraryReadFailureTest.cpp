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
        // The parser quotes the first byte of a character it cannot start a token with.
        { "a letter outside a string", "{\"tracks\": \xc3\xa9}", "parse error" },
    };

    for (const auto& c : cases)
    {
        const auto read = readLibraryText (juce::String (juce::CharPointer_UTF8 (c.text)));
        ASSERT_TRUE (read.failed()) << c.what;
        EXPECT_TRUE (read.getErrorMessage().isNotEmpty()) << c.what;
        EXPECT_TRUE (read.getErrorMessage().contains (c.reasonHas)) << c.what << ": " << read.getErrorMessage();
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (read.getErrorMessage().toRawUTF8(), 1 << 20)) << c.what;
        EXPECT_FALSE (parseLibraryText (juce::String (juce::CharPointer_UTF8 (c.text))).has_value()) << c.what;
    }

    const auto good = readLibraryText ("{\"volume\": 0.5}");
    ASSERT_TRUE (good.wasOk()) << good.getErrorMessage();
    EXPECT_EQ (good.get().volume, 0.5);
    EXPECT_TRUE (good.getErrorMessage().isEmpty());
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
        { "an overlong form", "{\"volume\": \"\xc1\xbf\xc1\xbf\"}", "not UTF-8" },
        { "a surrogate", "{\"volume\": \"\xed\xa0\x80\"}", "not UTF-8" },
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

    // A folder where the file should be is told the same way, never taken as a new library
    // whose first save would fail; what it holds stays.
    {
        test::TempFolder temp;
        ASSERT_TRUE (temp.child ("library.json/kept.txt").create().wasOk());

        LibraryStore::Options options;
        options.root = temp.path();
        options.saveDelaySeconds = 0.0;
        LibraryStore store (std::move (options));

        EXPECT_TRUE (store.isReadOnly());
        EXPECT_TRUE (store.getLoadResult().failed());
        EXPECT_TRUE (store.getLoadResult().getErrorMessage().contains ("folder")) << store.getLoadResult().getErrorMessage();
        EXPECT_EQ (store.getUnreadableCopy(), juce::File());

        store.updateDocument ([] (LibraryDocument& d) { d.volume = 0.1; });
        store.save();
        EXPECT_TRUE (temp.child ("library.json/kept.txt").existsAsFile());
        EXPECT_FALSE (temp.child ("library.json.bak").exists());
    }

    test::TempFolder fresh;
    LibraryStore::Options options;
    options.root = fresh.path();
    EXPECT_TRUE (LibraryStore (std::move (options)).getLoadResult().wasOk()) << "a new library is no failure";
}

} // namespace
} // namespace quenwick
