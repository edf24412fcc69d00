// The entry point: hands the paths to a program already running on this library, or starts it.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <string>

#include "app/CommandLine.h"
#include "app/InstanceHandoff.h"
#include "app/QuenwickApplication.h"
#include "base/Utf8.h"
#include "library/LibraryStore.h"
#include "model/ExcerptFiles.h"

namespace
{

// Two spellings of one folder that may not exist yet: the folders holding them, links resolved.
bool isSameFolder (const juce::File& a, const juce::File& b)
{
    const auto resolvedParent = [] (const juce::File& file)
    {
        char* resolved = ::realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);
        if (resolved == nullptr)
            return file.getParentDirectory().getFullPathName().toStdString();
        std::string path (resolved);
        std::free (resolved);
        return path;
    };
    return a.getFileName() == b.getFileName() && resolvedParent (a) == resolvedParent (b);
}

} // namespace

int main (int argc, char* argv[])
{
    using namespace quenwick;

    const auto root = getLibraryRoot();
    InstanceHandoff handoff (InstanceHandoff::defaultSocketFolder(), root, InstanceHandoff::defaultLockFolder());

    const auto handOver = pathsToHandOver (std::vector<std::string> (argv + 1, argv + argc),
                                           juce::File::getCurrentWorkingDirectory(), excerptFolder());

    // The lock is kept in the library's folder, which claiming makes: an old folder is moved
    // into place first, while no other start can make the folder.
    const auto role = handoff.claim ([&root]
    {
        if (isSameFolder (root, getDefaultLibraryRoot()))
            migrateLegacyLibraryFolder (root);
    });
    setLibraryHeldAlone (role == InstanceHandoff::Role::primary && handoff.holdsLibraryFolderLock());

    switch (role)
    {
        case InstanceHandoff::Role::secondary:
        {
            const auto failure = handoff.sendPaths (handOver.paths);
            if (failure.isEmpty() && handOver.refused.empty())
                return 0;

            if (failure.isNotEmpty())
            {
                std::cerr << "Quenwick is already running, but " << failure.toStdString() << ".";
                if (! handOver.paths.empty())
                {
                    std::cerr << " These files were not added:";
                    for (const auto& path : handOver.paths)
                        std::cerr << "\n  " << path.toStdString();
                }
                std::cerr << std::endl;
            }

            if (! handOver.refused.empty())
            {
                std::cerr << "Quenwick did not add these:";
                for (const auto& refused : handOver.refused)
                    std::cerr << "\n  " << refused.argument << " (" << refused.reason.toStdString() << ")";
                std::cerr << std::endl;
            }
            return 1;
        }

        case InstanceHandoff::Role::unavailable:
            std::cerr << "Quenwick: " << handoff.getError().toStdString()
                      << "; a second start will open a second window." << std::endl;
            break;

        case InstanceHandoff::Role::primary:
            if (handoff.getError().isNotEmpty())
                std::cerr << "Quenwick: " << handoff.getError().toStdString()
                          << "; a second start cannot hand its files over." << std::endl;
            break;
    }

    // A large library takes as long to read as the window takes to build: both at once.
    const auto libraryRead = startReadingLibrary (getLibraryRoot());
    QuenwickApplication::setLibraryRead (libraryRead);

    QuenwickApplication::setInstanceHandoff (&handoff);
    QuenwickApplication::setStartPaths (handOver.paths);
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new QuenwickApplication(); };
    // The framework converts its arguments as UTF-8 without a check; it gets only a name it can read.
    const char* frameworkArguments[] = { argc > 0 && isValidUtf8 (argv[0], std::strlen (argv[0])) ? argv[0] : "quenwick", nullptr };
    const auto result = juce::JUCEApplicationBase::main (1, frameworkArguments);
    QuenwickApplication::setInstanceHandoff (nullptr);

    // A quit while the library is still being read has nothing to save, and must not wait for
    // the read (of a huge file, many seconds) that the ending of the program would join.
    if (libraryRead.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
    {
        handoff.stop();
        std::cout.flush();
        std::_Exit (result);
    }
    return result;
}
