/*
 * Keeps a limited list of undo steps, newest last. pushUndo drops the oldest beyond undoLimit and
 * runs their expiry functions; undo runs the newest step's undo function and discards its expiry
 * unrun.
 */
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"

namespace quenwick
{

void PlayerModel::pushUndo (juce::String description, std::function<void()> undoFunction,
                            std::function<void()> expiryFunction)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    undoList.push_back ({ std::move (description), std::move (undoFunction), std::move (expiryFunction) });

    while ((int) undoList.size() > undoLimit)
    {
        // Out of the list before its expiry runs, so that the expiry may edit freely.
        auto oldest = std::move (undoList.front());
        undoList.erase (undoList.begin());

        if (oldest.onExpire)
            oldest.onExpire();
    }
}

void PlayerModel::undo()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (undoList.empty())
        return;

    // Removed before it runs, so a step pushed by the undo function is not the one popped.
    auto undoFunction = std::move (undoList.back().undo);
    undoList.pop_back();

    if (undoFunction)
        undoFunction();

    sendChangeMessage();
}

} // namespace quenwick
