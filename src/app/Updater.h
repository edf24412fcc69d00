#pragma once

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

namespace quenwick
{

// The functions of an updater library, once one is loaded.
struct UpdaterLibrary
{
    std::function<void (const juce::String& url)> setAppcastUrl;
    std::function<void (const juce::String& company, const juce::String& app, const juce::String& version)> setAppDetails;
    std::function<void (const juce::String& key)> setEdDsaPublicKey;
    std::function<void (int seconds)> setUpdateCheckInterval;
    std::function<void()> init;
    std::function<void()> checkUpdateWithUi;
    std::function<int()> getAutomaticCheckForUpdates;
    std::function<void (int on)> setAutomaticCheckForUpdates;
    std::function<void()> cleanup;
};

// Whether a feed and a signing key are real values rather than placeholders.
bool isUpdaterConfiguredWith (const juce::String& feedUrl, const juce::String& signingKey);

// The thin layer between the program and its updater library. Unconfigured (no library, or no
// real feed and key), nothing ever reaches a library. Message thread only.
class Updater
{
public:
    Updater (juce::String feedUrl, juce::String signingKey, std::optional<UpdaterLibrary> library);

    bool isConfigured() const;
    bool isInitialised() const { return initialised; }

    void init();
    bool getAutomaticCheck();
    void setAutomaticCheck (bool on);
    void checkWithUi();
    void cleanup();

private:
    juce::String feedUrl, signingKey;
    std::optional<UpdaterLibrary> library;
    bool initialised = false;
};

// The program's own updater. This build has no updater library, so it is unconfigured.
Updater& getUpdater();

bool updaterConfigured();
void initUpdater();
bool getAutomaticUpdateCheck();
void setAutomaticUpdateCheck (bool on);
void checkForUpdatesWithUi();
void cleanupUpdater();

} // namespace quenwick
