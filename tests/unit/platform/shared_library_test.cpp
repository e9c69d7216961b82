/*
 * Opens a library from a list of candidate names and looks functions up in it. A missing function
 * gives null, while a list with no loadable name throws.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvsd::platform {
namespace {

#ifdef _WIN32
// The first name must fail to load, so that opening succeeds only by going on to the second.
const std::vector<std::string> PRESENT = {"tarvsd-no-such-library.dll", "kernel32.dll"};
const char* FUNCTION = "GetTickCount";
#else
const std::vector<std::string> PRESENT = {"libtarvsd-no-such-library.so.1", "libm.so.6"};
const char* FUNCTION = "cos";
#endif

TEST(SharedLibraryTest, FirstNameThatLoadsAndItsFunctions) {
  const SharedLibrary library = SharedLibrary::open(PRESENT);
  EXPECT_NE(library.find(FUNCTION), nullptr);
  EXPECT_EQ(library.find("tarvsd_no_such_function"), nullptr);
}

TEST(SharedLibraryTest, NoneLoadsNamesTheReason) {
  try {
    SharedLibrary::open({PRESENT.front()});
    ADD_FAILURE() << "loaded a library that does not exist";
  } catch (const std::runtime_error& e) {
    // The message has to contain the name that was tried.
    EXPECT_NE(std::string(e.what()).find(PRESENT.front()), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tarvsd::platform
