#include "app/Updater.h"

#include "base/Version.h"

namespace quenwick
{
namespace
{

// No feed or key of our own yet, and no updater library on this platform.
constexpr const char* feedUrlOfThisBuild = "";
constexpr const char* signingKeyOfThisBuild = "PLACEHOLDER";

} // namespace

bool isUpdaterConfiguredWith (const juce::String& feedUrl, const juce::String& signingKey)
{
    return feedUrl.startsWith ("https://") && signingKey.isNotEmpty() && ! signingKey.startsWith ("PLACEHOLDER");
}

Updater::Updater (juce::String url, juce::String key, std::optional<UpdaterLibrary> lib)
    : feedUrl (std::move (url)), signingKey (std::move (key)), library (std::move (lib))
{
}

bool Updater::isConfigured() const
{
    return library.has_value() && isUpdaterConfiguredWith (feedUrl, signingKey);
}

void Updater::init()
{
    // Every path into the library goes through here, so an unconfigured build never calls it.
    if (initialised || ! isConfigured())
        return;

    // Marked first, so that a call that fails is not repeated.
    initialised = true;
    library->setAppcastUrl (feedUrl);
    library->setAppDetails ("QuenWick", "QuenWick", quenwickVersion);
    library->setEdDsaPublicKey (signingKey);
    library->setUpdateCheckInterval (86400);
    library->init();
}

bool Updater::getAutomaticCheck()
{
    if (! isConfigured())
        return false;
    init();
    return library->getAutomaticCheckForUpdates() != 0;
}

void Updater::setAutomaticCheck (bool on)
{
    if (! isConfigured())
        return;
    init();
    library->setAutomaticCheckForUpdates (on ? 1 : 0);
}

void Updater::checkWithUi()
{
    if (! isConfigured())
        return;
    init();
    library->checkUpdateWithUi();
}

void Updater::cleanup()
{
    if (initialised)
        library->cleanup();
}

Updater& getUpdater()
{
    static Updater updater (feedUrlOfThisBuild, signingKeyOfThisBuild, std::nullopt);
    return updater;
}

bool updaterConfigured()               { return getUpdater().isConfigured(); }
void initUpdater()                     { getUpdater().init(); }
bool getAutomaticUpdateCheck()         { return getUpdater().getAutomaticCheck(); }
void setAutomaticUpdateCheck (bool on) { getUpdater().setAutomaticCheck (on); }
void checkForUpdatesWithUi()           { getUpdater().checkWithUi(); }
void cleanupUpdater()                  { getUpdater().cleanup(); }

} // namespace quenwick
