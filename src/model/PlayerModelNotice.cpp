#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"

namespace quenwick
{

void PlayerModel::showNotice (const juce::String& text)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    notice = text;
    sendChangeMessage();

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

} // namespace quenwick
