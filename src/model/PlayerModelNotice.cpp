#include "model/PlayerModel.h"

namespace quenwick
{

void PlayerModel::showNotice (const juce::String& text)
{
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
