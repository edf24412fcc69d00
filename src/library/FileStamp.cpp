/*
 * Fills a stamp from a single stat call, so a link gets the stamp of the file it leads to.
 */
#include "library/FileStamp.h"

#include <sys/stat.h>

namespace quenwick
{

FileStamp fileStampOf (const juce::File& file)
{
    struct stat st;
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return {};

    return { (juce::int64) st.st_size, (juce::int64) st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec,
             (juce::int64) st.st_ino };
}

} // namespace quenwick
