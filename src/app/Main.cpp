// The entry point: hands the paths to a program already running on this library, or starts it.

#include <iostream>

#include "app/InstanceHandoff.h"
#include "app/QuenwickApplication.h"
#include "library/LibraryStore.h"

int main (int argc, char* argv[])
{
    using namespace quenwick;

    InstanceHandoff handoff (InstanceHandoff::defaultSocketFolder(),
                             InstanceHandoff::keyForLibraryRoot (getLibraryRoot()));

    switch (handoff.claim())
    {
        case InstanceHandoff::Role::secondary:
        {
            std::vector<juce::String> paths;
            const auto here = juce::File::getCurrentWorkingDirectory();
            for (int i = 1; i < argc; ++i)
                if (const auto arg = juce::String (juce::CharPointer_UTF8 (argv[i])); arg.isNotEmpty())
                    paths.push_back (here.getChildFile (arg).getFullPathName());

            const auto failure = handoff.sendPaths (paths);
            if (failure.isEmpty())
                return 0;

            std::cerr << "Quenwick is already running, but " << failure.toStdString() << ".";
            if (! paths.empty())
            {
                std::cerr << " These files were not added:";
                for (const auto& path : paths)
                    std::cerr << "\n  " << path.toStdString();
            }
            std::cerr << std::endl;
            return 1;
        }

        case InstanceHandoff::Role::unavailable:
            std::cerr << "Quenwick: " << handoff.getError().toStdString()
                      << "; a second start will open a second window." << std::endl;
            break;

        case InstanceHandoff::Role::primary:
            break;
    }

    QuenwickApplication::setInstanceHandoff (&handoff);
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new QuenwickApplication(); };
    const auto result = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    QuenwickApplication::setInstanceHandoff (nullptr);
    return result;
}
