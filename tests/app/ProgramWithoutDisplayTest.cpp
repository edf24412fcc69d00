#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/ChildProgram.h"
#include "support/TempFolder.h"

namespace quenwick
{
namespace
{

#ifdef QUENWICK_APP_BINARY

TEST (ProgramWithoutDisplay, SaysWhatIsMissingInsteadOfCrashing)
{
    test::TempFolder folder;
    ::chmod (folder.path().getFullPathName().toRawUTF8(), 0700);

    test::ChildProgram program ({ { QUENWICK_APP_BINARY }, folder.path(),
                                  // Unset, the framework would try ":0", which on a test machine may be
                                  // another test's X server: a name no server answers to instead.
                                  { { "DISPLAY", std::string (":none") },
                                    { "QUENWICK_LIBRARY_ROOT", folder.child ("library").getFullPathName().toStdString() },
                                    { "XDG_RUNTIME_DIR", folder.path().getFullPathName().toStdString() } } });

    EXPECT_EQ (program.waitForExit (30000), std::optional<int> (1)) << program.output();
    EXPECT_TRUE (program.output().contains ("needs a graphical display")) << program.output();
}

#endif

} // namespace
} // namespace quenwick
