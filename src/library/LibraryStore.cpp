#include "library/LibraryStore.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "base/ThreadCheck.h"
#include "library/FileNames.h"
#include "library/LibraryJson.h"
#include "library/Trash.h"

namespace quenwick
{

namespace
{
const char* const libraryFileName = "library.json";
const char* const backupFileName = "library.json.bak";
const char* const legacyFolderName = "Brackmoor";

juce::String unreadableCopyName()
{
    return "library.unreadable-" + juce::Time::getCurrentTime().toISO8601 (true).replaceCharacter (':', '-')
           + ".json";
}

// Writes the text as UTF-8 without a byte-order mark, and only reports success when every byte
// reached the file. The library text has bare line feeds already: a CR in a field is escaped.
bool writeUtf8 (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file);

    if (out.failedToOpen())
        return false;

    out.setPosition (0);

    if (out.truncate().failed())
        return false;

    const auto* utf8 = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();

    if (numBytes > 0 && ! out.write (utf8, numBytes))
        return false;

    out.flush();
    return out.getStatus().wasOk();
}

} // namespace

juce::File getDefaultLibraryRoot()
{
    return userDataHome().getChildFile ("Quenwick");
}

juce::File getLibraryRoot()
{
    const auto overridePath = juce::SystemStats::getEnvironmentVariable ("QUENWICK_LIBRARY_ROOT", {});

    if (overridePath.isEmpty())
        return getDefaultLibraryRoot();

    // A relative path names a folder under the working folder rather than an invalid File.
    return juce::File::getCurrentWorkingDirectory().getChildFile (overridePath);
}

void migrateLegacyLibraryFolder (const juce::File& root)
{
    if (root.exists())
        return;

    const auto legacy = root.getSiblingFile (legacyFolderName);

    if (legacy.isDirectory())
        legacy.moveFileTo (root);
}

LibraryStore::Options makeLibraryStoreOptions (AudioProbe probe)
{
    LibraryStore::Options options;
    options.saveDelaySeconds = 1.0;
    options.probe = std::move (probe);

    // Only the default root is ever migrated, so an override naming it counts as none.
    const auto chosen = getLibraryRoot();

    if (chosen != getDefaultLibraryRoot())
        options.root = chosen;

    return options;
}

LibraryStore::LibraryStore (Options options)
    : saveDelaySeconds (options.saveDelaySeconds),
      probe (std::move (options.probe))
{
    root = options.root.has_value() ? *options.root : getDefaultLibraryRoot();

    if (! options.root.has_value())
        migrateLegacyLibraryFolder (root);

    root.getChildFile ("Media").createDirectory();
    root.getChildFile ("Waveforms").createDirectory();

    load();
}

LibraryStore::~LibraryStore()
{
    stopTimer();
}

void LibraryStore::load()
{
    const auto file = root.getChildFile (libraryFileName);
    struct stat st;

    // Nothing there: a new library. A folder in the way makes every save fail.
    if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0 || S_ISDIR (st.st_mode))
        return;

    // A link to what cannot be reached (a library on a disk not mounted) or something that is
    // no plain file must neither be read nor be replaced by an empty library.
    if (! isRegularFile (file))
    {
        readOnly = true;
        loadResult = juce::Result::fail ("library.json is not a plain file");
        return;
    }

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
    {
        readOnly = true;
        loadResult = juce::Result::fail ("library.json could not be read");
        return;
    }

    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();

    // Tolerate the byte-order mark some editors put in front of UTF-8.
    if (size >= 3 && (juce::uint8) bytes[0] == 0xef && (juce::uint8) bytes[1] == 0xbb && (juce::uint8) bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }

    // Text that is not UTF-8 is as unreadable as broken JSON: decoding it anyway would
    // mangle it and the next save would write the mangled text back.
    auto parsed = size <= (size_t) INT_MAX && juce::CharPointer_UTF8::isValidString (bytes, (int) size)
                      ? readLibraryText (juce::String::fromUTF8 (bytes, (int) size))
                      : Outcome<LibraryDocument>::fail ("library.json is not UTF-8 text");

    if (parsed.wasOk())
    {
        document = std::move (parsed).take();
        return;
    }

    readOnly = true;
    loadResult = parsed.toResult();

    const auto copy = root.getChildFile (unreadableCopyName());

    if (file.copyFileTo (copy))
        unreadableCopy = copy;
}

void LibraryStore::save()
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    stopTimer();

    if (readOnly)
        return;

    const auto target = root.getChildFile (libraryFileName);

    if (! backupDone)
    {
        backupDone = true;

        if (target.existsAsFile())
        {
            const auto backup = root.getChildFile (backupFileName);
            backup.deleteFile();
            target.copyFileTo (backup);
        }
    }

    const auto text = writeLibraryText (document);

    // A library.json that is a link (into a synced folder, say) stays one: the text replaces
    // the file it leads to. While that cannot be reached the save fails rather than put a file
    // in place of the link.
    auto destination = target;

    if (target.isSymbolicLink())
    {
        char* resolved = ::realpath (target.getFullPathName().toRawUTF8(), nullptr);

        if (resolved == nullptr)
        {
            lastSaveFailed = true;
            return;
        }

        destination = juce::File (juce::CharPointer_UTF8 (resolved));
        std::free (resolved);
    }

    juce::TemporaryFile temp (destination);
    lastSaveFailed = ! (writeUtf8 (temp.getFile(), text) && temp.overwriteTargetFileWithTemporary());
}

void LibraryStore::scheduleSave()
{
    QUENWICK_ASSERT_OWNER_THREAD (ownerThread);
    if (saveDelaySeconds <= 0.0)
    {
        save();
        return;
    }

    const auto ms = juce::jlimit (1.0, (double) INT_MAX, saveDelaySeconds * 1000.0);
    startTimer ((int) ms);
}

void LibraryStore::timerCallback()
{
    save();
}

void LibraryStore::notifyChanged()
{
    listeners.call ([] (Listener& l) { l.libraryChanged(); });
}

void LibraryStore::changed()
{
    scheduleSave();
    notifyChanged();
}

juce::File LibraryStore::mediaFileFor (const Track& track) const
{
    return fileInFolder (root.getChildFile ("Media"), track.fileName);
}

juce::File LibraryStore::videoFileFor (const Track& track) const
{
    if (track.videoFileName.isEmpty())
        return {};

    return fileInFolder (root.getChildFile ("Media"), track.videoFileName);
}

juce::File LibraryStore::peaksFileFor (const Track& track) const
{
    return root.getChildFile ("Waveforms").getChildFile (uuidToString (track.id) + ".peaks");
}

bool LibraryStore::isMediaFilePresent (const Track& track) const
{
    return isRegularFile (mediaFileFor (track));
}

bool LibraryStore::isVideoFilePresent (const Track& track) const
{
    return track.videoFileName.isNotEmpty() && isRegularFile (videoFileFor (track));
}

} // namespace quenwick
