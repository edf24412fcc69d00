/*
 * Creates, edits, deletes, colours and plays notes. Creating and editing go through notePrompt: a
 * request fills it, and the commit clears it and tells the two apart by the note id. Undo entries
 * keep ids and copied values and look up the track and note afresh when they run, since either may
 * be gone by then. Playing a note ends in loopNote, after selectTrack if the note belongs to
 * another track.
 */
#include "library/LibraryStore.h"
#include "model/PlayerModel.h"

#include "base/ThreadCheck.h"
#include "model/ModelLookup.h"

namespace quenwick
{

namespace
{
juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}

// Makes the text shown for editing, which commitNotePrompt turns back into tags with parseTagList;
// "slow" and "bend" become "slow, bend".
juce::String joinTags (const std::vector<juce::String>& tags)
{
    juce::StringArray parts;

    for (const auto& tag : tags)
        parts.add (tag);

    return parts.joinIntoString (", ");
}

} // namespace

// Writes fields of one note with an undo entry, pushed first, that puts them back. Both do
// nothing once the track or the note is gone.
void PlayerModel::editLickWithUndo (const juce::String& description, const juce::Uuid& trackId, const juce::Uuid& lickId,
                                    const std::function<void (Lick&)>& change, std::function<void (Lick&)> restore)
{
    auto& model = *this;
    auto& store = *model.store;
    // Holds the ids by value, because a copy of it lives on in the undo entry after this call has
    // returned.
    const auto apply = [&store, trackId, lickId] (const std::function<void (Lick&)>& edit)
    {
        const auto* t = store.findTrack (trackId);

        if (t == nullptr || lookup::findLick (*t, lickId) == nullptr)
            return;

        // The lookup cannot fail here, as the note was found just above.
        store.updateTrack (trackId, [&] (Track& target) { edit (*lookup::findLick (target, lickId)); });
    };

    // restore is moved into the entry and may run much later, so it must own what it captures.
    // change runs before this method returns and may capture by reference.
    model.pushUndo (description, [apply, restore = std::move (restore)] { apply (restore); }, {});
    apply (change);
}

bool PlayerModel::hasUsableLoop() const
{
    return currentTrackId.has_value() && currentLoop().isUsable();
}

void PlayerModel::requestNewNote()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (! track.has_value() || ! hasUsableLoop())
        return;

    pauseIfPlaying();
    // No note id marks a new note. With 3 notes present, the suggested name is "note 4".
    notePrompt = NotePrompt { std::nullopt, "note " + juce::String ((int) track->licks.size() + 1), {} };
    sendChangeMessage();
}

void PlayerModel::requestNoteEdit (const Lick& lick)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    pauseIfPlaying();
    notePrompt = NotePrompt { lick.id, lick.name, joinTags (lick.tags) };
    sendChangeMessage();
}

void PlayerModel::commitNotePrompt()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! notePrompt.has_value())
    {
        sendChangeMessage();
        return;
    }

    const auto track = currentTrack();
    // Taken out before the prompt is cleared, which happens even when the name is empty and
    // nothing gets stored.
    const auto request = *notePrompt;
    notePrompt.reset();
    sendChangeMessage();

    if (! track.has_value())
        return;

    const auto name = request.name.trim();

    if (name.isEmpty())
        return;

    const auto tags = parseTagList (request.tags);
    const auto trackId = track->id;

    if (request.lickId.has_value())
    {
        const auto lickId = *request.lickId;
        const auto* stored = lookup::findLick (*track, lickId);

        // An edit that changes nothing leaves no undo entry.
        if (stored == nullptr || (stored->name == name && stored->tags == tags))
            return;

        // Copied for the undo entry, which outlives the local track that stored points into.
        const auto oldName = stored->name;
        const auto oldTags = stored->tags;

        editLickWithUndo ("edit of note " + quoted (oldName), trackId, lickId,
                          [&] (Lick& lick)
                          {
                              lick.name = name;
                              lick.tags = tags;
                          },
                          [oldName, oldTags] (Lick& lick)
                          {
                              lick.name = oldName;
                              lick.tags = oldTags;
                          });
        return;
    }

    // Asked again, because the loop may have been cleared since the request.
    if (! loopA.has_value() || ! loopB.has_value())
        return;

    Lick lick;
    lick.id = juce::Uuid();
    lick.name = name;
    // The ends may have been set in either order: 12.5 and 8.0 give a note from 8.0 to 12.5.
    lick.a = std::min (*loopA, *loopB);
    lick.b = std::max (*loopA, *loopB);
    lick.colorLabel = 0;
    lick.tags = tags;

    store->updateTrack (trackId, [&] (Track& target) { target.licks.push_back (lick); });
}

void PlayerModel::deleteNote (const Lick& lick)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (! track.has_value())
        return;

    // Only a note the current track holds: anything else would leave an undo entry that
    // brings back a note which was never deleted.
    const auto* stored = lookup::findLick (*track, lick.id);

    if (stored == nullptr)
        return;

    const auto trackId = track->id;
    // The whole note goes into the undo entry, with its name, ends, tags and colour.
    const auto copy = *stored;

    pushUndo ("deleted note " + quoted (copy.name),
              [this, trackId, copy]
              {
                  const auto* t = store->findTrack (trackId);

                  // If the note exists again, adding it would put the same id in the list twice.
                  if (t == nullptr || lookup::findLick (*t, copy.id) != nullptr)
                      return;

                  // The note returns at the end of the list, not at its former place.
                  store->updateTrack (trackId, [&] (Track& target) { target.licks.push_back (copy); });
              },
              {});

    selectedLicks.erase (copy.id);
    store->deleteLick (copy.id, trackId);
}

void PlayerModel::clearNotes()
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (! track.has_value())
        return;

    const auto trackId = track->id;
    // A full copy of the list, since the update below empties the stored one.
    const auto cleared = track->licks;

    pushUndo ("cleared notes",
              [this, trackId, cleared]
              {
                  if (store->findTrack (trackId) == nullptr)
                      return;

                  // Notes made since the clearing stay after the restored ones; a note that
                  // exists again keeps its present state, so no id appears twice.
                  store->updateTrack (trackId, [&] (Track& target)
                  {
                      // Suppose notes 1 and 2 were cleared, 2 came back by another undo and was
                      // renamed, and 3 is new. The result is 1 as it was, 2 with its new name,
                      // then 3.
                      std::vector<Lick> restored;
                      restored.reserve (cleared.size() + target.licks.size());

                      for (const auto& old : cleared)
                      {
                          const auto* now = lookup::findLick (target, old.id);
                          restored.push_back (now != nullptr ? *now : old);
                      }

                      for (const auto& now : target.licks)
                          if (std::none_of (cleared.begin(), cleared.end(), [&] (const Lick& l) { return l.id == now.id; }))
                              restored.push_back (now);

                      target.licks = std::move (restored);
                  });
              },
              {});

    // Comes after the undo entry, as in deleteNote.
    store->updateTrack (trackId, [] (Track& target) { target.licks.clear(); });
}

void PlayerModel::updateNoteLoop (const Lick& lick)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (! hasUsableLoop())
        return;

    const auto track = currentTrack();

    if (! track.has_value())
        return;

    const auto* stored = lookup::findLick (*track, lick.id);

    if (stored == nullptr)
        return;

    // Dereferencing is allowed here because hasUsableLoop was checked at the start.
    const auto newA = *loopA;
    const auto newB = *loopB;

    // Equal ends would only add an undo entry without effect.
    if (newA == stored->a && newB == stored->b)
        return;

    const auto trackId = track->id;
    const auto lickId = stored->id;
    const auto oldA = stored->a;
    const auto oldB = stored->b;

    editLickWithUndo ("loop change of note " + quoted (stored->name), trackId, lickId,
                      [&] (Lick& lick)
                      {
                          lick.a = newA;
                          lick.b = newB;
                      },
                      [oldA, oldB] (Lick& lick)
                      {
                          lick.a = oldA;
                          lick.b = oldB;
                      });

    // The loop now matches this note, so it becomes the active one.
    activeLickId = lickId;
    sendChangeMessage();
}

bool loopDiffersFromNote (const PlayerModel& model, const Lick& lick)
{
    if (! model.currentLoop().isUsable())
        return false;

    const auto loop = model.currentLoop();
    // Exact comparison works because loopNote and stepNote copy a note's ends into the loop
    // without any arithmetic.
    return *loop.a != lick.a || *loop.b != lick.b;
}

// Makes the note's range the loop, goes to its start and plays.
void PlayerModel::loopNote (const Lick& lick)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // A copy: the caller's note may live in the document that applyLoop changes.
    const auto note = lick;

    activeLickId = note.id;
    loopA = note.a;
    loopB = note.b;
    loopEnabled = true;

    setPlayStart (note.a);
    applyLoop();
    seek (note.a);

    // The call switches between play and pause, so during playback it would stop the sound.
    if (! playing)
        togglePlayback();
}

// Unlike a change of name, tags or loop, a change of colour makes no undo entry.
void PlayerModel::setNoteColorLabel (int label, const juce::Uuid& lickId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    const auto track = currentTrack();

    if (! track.has_value() || lookup::findLick (*track, lickId) == nullptr)
        return;

    store->updateTrack (track->id, [&] (Track& target)
    {
        if (auto* l = lookup::findLick (target, lickId))
            l->colorLabel = label;
    });
}

void PlayerModel::setNotesColorLabel (int label, const std::set<juce::Uuid>& lickIds)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Each note is its own store update, and ids the track does not hold are passed over.
    for (const auto& id : lickIds)
        setNoteColorLabel (label, id);
}

void PlayerModel::playLickOfTrack (const juce::Uuid& trackId, const Lick& lick)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Passes false so that selecting does not start playback by itself; loopNote does that.
    if (currentTrackId != trackId)
        selectTrack (trackId, false);

    // selectTrack changes nothing when the id is unknown.
    if (currentTrackId != trackId)
        return;

    // Plays the stored note, as the caller's copy may have old ends.
    if (const auto* t = store->findTrack (trackId))
        if (const auto* stored = lookup::findLick (*t, lick.id))
            loopNote (*stored);
}

void PlayerModel::openLickInPlayer (const juce::Uuid& trackId, const Lick& lick)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    // Closed first, because with the viewer open selectTrack would keep the present speed and mono
    // setting and not store the selected track.
    setNotesViewerOpen (false);
    playLickOfTrack (trackId, lick);
}

void PlayerModel::ensureTrackSelected (const juce::Uuid& trackId)
{
    QUENWICK_ASSERT_MESSAGE_THREAD();
    if (currentTrackId != trackId)
        selectTrack (trackId, false);
}

// activeLickId alone is not enough: it stays set while playback is paused or the loop is off.
bool PlayerModel::isLickPlaying (const juce::Uuid& trackId, const Lick& lick) const
{
    return playing && loopEnabled && currentTrackId == trackId && activeLickId == lick.id;
}

} // namespace quenwick
