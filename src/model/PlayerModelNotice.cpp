/*
 * Shows a notice that clears itself after 8 seconds, and turns down changes while the library is
 * read-only.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"

namespace quenwick
{

void PlayerModel::showNotice (const juce::String& text, bool staysUntilReplaced)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    notice = text;
    sendChangeMessage();

    if (staysUntilReplaced)
        return;

    // The model may be gone when the delay ends, hence the weak reference.
    runAfterDelay (8000, [model = juce::WeakReference<PlayerModel> (this), text]
    {
        // A notice replaced meanwhile by another text stays.
        if (auto* m = model.get(); m != nullptr && m->notice == text)
        {
            m->notice.reset();
            m->sendChangeMessage();
        }
    });
}

// Returns true when the change was refused, and the caller then has to stop.
bool PlayerModel::refuseUnsavableChange (const juce::String& what)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! store->isReadOnly())
        return false;

    showNotice (what + ": the library file couldn't be read, so nothing can be saved.");
    return true;
}

} // namespace quenwick
