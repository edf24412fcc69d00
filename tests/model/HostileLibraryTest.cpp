// library.json files made by hand or by an attacker: whatever they hold, no start of the program
// turns the user's library into an empty one.

#include <gtest/gtest.h>

#include "model/LibraryFixtures.h"
#include "model/ModelQueries.h"
#include "support/MessageLoop.h"

namespace quenwick::test
{
namespace
{

std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString().toStdString();
}

juce::Array<juce::File> unreadableCopiesIn (const juce::File& root)
{
    return root.findChildFiles (juce::File::findFiles, false, "library.unreadable-*.json");
}

// A key given twice: read as an unreadable file is, at every start: copied aside once, named to the user,
// nothing written over it, so that no second start can lose the tracks either.
TEST (HostileLibrary, AKeyGivenTwiceLeavesTheFileAsItWasAtEveryStart)
{
    const std::string track = R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "fileName": "a.wav", "title": "Kept"})";

    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        { "an empty tracks list after the tracks", "{\"tracks\": [" + track + "], \"tracks\": [], \"version\": 1}" },
        { "an id given twice in a track", R"({"tracks": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "fileName": "a.wav", )"
                                          R"("id": "7F9619FF-8B86-D011-B42D-00C04FC964FF"}]})" },
        { "a key twice in a member this program does not know", "{\"tracks\": [" + track + "], \"x\": {\"y\": 1, \"y\": 2}}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const auto file = folder.child ("library.json");
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size()));

        for (int start = 0; start < 2; ++start)
        {
            auto store = openStore (folder.path(), 0.0);
            auto& library = *store;
            PlayerModel model (std::move (store));
            EXPECT_TRUE (library.isReadOnly());
            // Named at every start, the copy made at the first.
            EXPECT_NE (library.getUnreadableCopy(), juce::File());
            EXPECT_TRUE (model.getUnsavableLibraryText().contains (library.getUnreadableCopy().getFileName()));

            model.setVolume (0.3);
            model.saveNow();
        }

        EXPECT_EQ (bytesOf (file), c.text);
        EXPECT_FALSE (folder.child ("library.json.bak").exists());
        const auto copies = unreadableCopiesIn (folder.path());
        ASSERT_EQ (copies.size(), 1);
        EXPECT_EQ (bytesOf (copies[0]), c.text);
    }
}

} // namespace
} // namespace quenwick::test
