/*
 * Checks when an updater may call its library, and in what order, with no real library behind it.
 * Each test builds an Updater from a feed URL, a key and a set of callbacks that write every call
 * as text into a log, then compares the log with what is expected. The last test uses the
 * program-wide functions instead, in a build where they must leave the updater uninitialised.
 */
#include <gtest/gtest.h>

#include "app/Updater.h"

namespace quenwick
{
namespace
{

TEST (Updater, IsConfiguredOnlyWithAnHttpsFeedAndARealKey)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "https://updates.example.org/appcast.xml", "c2lnbmluZyBrZXkgb2YgZm9ydHktZm91ciBjaGFyYWM=", true },
        { "http://updates.example.org/appcast.xml", "c2lnbmluZyBrZXkgb2YgZm9ydHktZm91ciBjaGFyYWM=", false },
        { "HTTPS://updates.example.org/appcast.xml", "c2lnbmluZyBrZXkgb2YgZm9ydHktZm91ciBjaGFyYWM=", false },
        { "https://updates.example.org/appcast.xml", "", false },
        { "https://updates.example.org/appcast.xml", "PLACEHOLDER", false },
        { "https://updates.example.org/appcast.xml", "PLACEHOLDER-key-to-be-replaced", false },
        { "https://updates.example.org/appcast.xml", "placeholder", true },
        { "", "c2lnbmluZyBrZXkgb2YgZm9ydHktZm91ciBjaGFyYWM=", false },
    };

    for (const auto& [url, key, configured] : cases)
        EXPECT_EQ (isUpdaterConfiguredWith (url, key), configured) << url << " / " << key;
}

// Records the calls that reach the library.
struct Calls
{
    juce::StringArray log;
    // What the recorded getter answers. The recorded setter only logs, so a test changes this
    // itself.
    int automatic = 0;
};

// The callbacks hold a reference to calls, which must outlive the Updater given them; the tests
// declare calls first, so it is destroyed last.
UpdaterLibrary recordingLibrary (Calls& calls)
{
    UpdaterLibrary lib;
    lib.setAppcastUrl = [&calls] (const juce::String& url) { calls.log.add ("url " + url); };
    lib.setAppDetails = [&calls] (const juce::String& c, const juce::String& a, const juce::String& v)
    { calls.log.add ("details " + c + " " + a + " " + v); };
    lib.setEdDsaPublicKey = [&calls] (const juce::String& key) { calls.log.add ("key " + key); };
    lib.setUpdateCheckInterval = [&calls] (int seconds) { calls.log.add ("interval " + juce::String (seconds)); };
    lib.init = [&calls] { calls.log.add ("init"); };
    lib.checkUpdateWithUi = [&calls] { calls.log.add ("check"); };
    lib.getAutomaticCheckForUpdates = [&calls] { calls.log.add ("get"); return calls.automatic; };
    lib.setAutomaticCheckForUpdates = [&calls] (int on) { calls.log.add ("set " + juce::String (on)); };
    lib.cleanup = [&calls] { calls.log.add ("cleanup"); };
    return lib;
}

TEST (Updater, InitialisesTheLibraryOnceWithTheProgramsDetails)
{
    Calls calls;
    Updater updater ("https://updates.example.org/appcast.xml", "a-real-key", recordingLibrary (calls));
    ASSERT_TRUE (updater.isConfigured());

    // No init() comes before this: the first check has to set the library up itself, and the
    // second must add only another "check".
    updater.checkWithUi();
    updater.checkWithUi();
    calls.automatic = 1;
    EXPECT_TRUE (updater.getAutomaticCheck());
    updater.setAutomaticCheck (false);
    updater.cleanup();

    // Comparing the whole list fixes the order too: all four settings come before "init". The name
    // and version are not passed in by this test, so this text must follow when they change.
    EXPECT_EQ (calls.log, (juce::StringArray { "url https://updates.example.org/appcast.xml", "details QuenWick QuenWick 1.8.4",
                                               "key a-real-key", "interval 86400", "init", "check", "check", "get", "set 0",
                                               "cleanup" }));
}

TEST (Updater, UnconfiguredNothingReachesTheLibrary)
{
    Calls calls;
    // The key is one the other tests accept, so the http feed alone leaves this updater
    // unconfigured.
    Updater updater ("http://updates.example.org/appcast.xml", "a-real-key", recordingLibrary (calls));

    updater.init();
    updater.checkWithUi();
    EXPECT_FALSE (updater.getAutomaticCheck());
    updater.setAutomaticCheck (true);
    updater.cleanup();

    EXPECT_TRUE (calls.log.isEmpty());
    EXPECT_FALSE (updater.isInitialised());
}

TEST (Updater, CleanupWithoutInitialisationMakesNoCall)
{
    Calls calls;
    Updater updater ("https://updates.example.org/appcast.xml", "a-real-key", recordingLibrary (calls));
    // The updater is configured here, so the empty log comes from the library never having been
    // initialised.
    updater.cleanup();
    EXPECT_TRUE (calls.log.isEmpty());
}

TEST (Updater, ThisBuildHasNoUpdater)
{
    // No updater library on this platform: the program starts and ends without one.
    EXPECT_FALSE (updaterConfigured());
    EXPECT_FALSE (getAutomaticUpdateCheck());
    initUpdater();
    checkForUpdatesWithUi();
    cleanupUpdater();
    EXPECT_FALSE (getUpdater().isInitialised());
}

} // namespace
} // namespace quenwick
