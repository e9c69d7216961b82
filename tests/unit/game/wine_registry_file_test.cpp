/*
 * Tests an editor for the text of Wine's user.reg that takes the whole file as a string and
 * returns it with one string value set. The tests join the sections below into before and after
 * texts and compare results byte for byte, so a lost blank line or a moved value fails too. The
 * time is passed in as a constant, which keeps the expected stamps fixed. Escaping is checked by
 * itself, then where key and value are placed, and last that texts without Wine's header are
 * refused.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "game/wine_registry_file.h"

namespace tarvsd {
namespace {

// The head and a few sections of a user.reg as Wine 8 wrote it.
const std::string HEAD =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
    "\n"
    "#arch=win64\n";
// Each section starts with its own blank line, so the constants can be joined after HEAD and still
// read as one file.
const std::string APP_EVENTS =
    "\n"
    "[AppEvents\\\\Schemes\\\\Apps\\\\Explorer\\\\Navigating\\\\.Current] 1797365197\n"
    "#time=1dd8ccfca83524c\n"
    "@=\"\"\n";
const std::string TARVSD_TEST =
    "\n"
    "[Software\\\\TarvsdTest] 1797365232\n"
    "#time=1dd8ccfdf962f38\n"
    "\"odd \\\"name\\\" \\\\ x\"=\"a\\\"b\\\\c \\xe9 \\x2713 \\xd834\\xdd1e \\t tab 1\"\n";
const std::string WINE_APP_DEFAULTS =
    "\n"
    "[Software\\\\Wine\\\\AppDefaults] 1797365174\n"
    "#time=1dd8ccfc4ca2306\n";

// 1797365208 s after 1970 in Wine's "#time=" form: 100 ns ticks since 1601, in hexadecimal.
constexpr std::int64_t NOW = 1797365208;
// A new key holds NOW twice: in decimal seconds after its name, and in "#time=" as (1797365208 +
// 11644473600) * 10,000,000 in hexadecimal, where the added number is the seconds from 1601 to
// 1970.
const std::string OURS =
    "\n"
    "[Software\\\\MountAndBladeWarbandKeys] 1797365208\n"
    "#time=1dd8ccfd0c9fc00\n"
    "\"last_module_warband\"=\"Tarvesh Drovane\"\n";

std::string set(const std::string& reg, const std::string& value = "Tarvesh Drovane") {
  return wine_reg_set_string(reg, "Software\\MountAndBladeWarbandKeys", "last_module_warband", value, NOW);
}

// A control character becomes octal, \1 before x but padded to \001 before the digit 5, which
// would otherwise read as part of the number. In the same way é is \xe9 before z but \x00e9 before
// a, itself a hex digit.
TEST(WineRegistryFileTest, EscapesAsWineWritesNamesAndStrings) {
  // Each expectation is what Wine 8 wrote for the same text (`wine reg add`, then user.reg).
  struct Case {
    const char* text;
    const char* specials;
    const char* written;
  };
  const Case cases[] = {
      {"Tarvesh Drovane", "\"\"", "Tarvesh Drovane"},
      {"odd \"name\" \\ x", "\"\"", "odd \\\"name\\\" \\\\ x"},
      {"a\"b\\c \xc3\xa9 \xe2\x9c\x93 \xf0\x9d\x84\x9e \t tab 1", "\"\"",
       "a\\\"b\\\\c \\xe9 \\x2713 \\xd834\\xdd1e \\t tab 1"},
      {"\x01"
       "5 \x01x \x1b \x07\x08\x0b\x0c\x0d \xc3\xa9"
       "a \xc3\xa9z \xe2\x9c\x93"
       "f",
       "\"\"", "\\0015 \\1x \\e \\a\\b\\v\\f\\r \\x00e9a \\xe9z \\x2713f"},
      {"Software\\Tarvsd[Br]acket", "[]", "Software\\\\Tarvsd\\[Br\\]acket"},
      {"a[b]", "\"\"", "a[b]"},
  };
  for (const Case& c : cases) EXPECT_EQ(wine_reg_escape(c.text, c.specials), c.written) << c.text;
}

// Key and value names match in any case; the section keeps its spelling, the value line takes the
// one given. A trailing backslash continues a value on the next line. In the cut-short case "a"
// ends the file with such a backslash, so ours goes before it against the order of names; behind
// it, our line would be read as more of "a".
TEST(WineRegistryFileTest, ValueIsSetInTheKeysSectionAndEverythingElseStays) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"new key, sorted in among the others", HEAD + APP_EVENTS + TARVSD_TEST + WINE_APP_DEFAULTS,
       HEAD + APP_EVENTS + OURS + TARVSD_TEST + WINE_APP_DEFAULTS},
      {"new key after the last one", HEAD + APP_EVENTS, HEAD + APP_EVENTS + OURS},
      {"a key sorts before a longer name that begins with it, and before its own subkeys",
       HEAD + "\n[Software\\\\MountAndBladeWarbandKeys\\\\Sub] 1\n#time=1\n\n[Software\\\\MountAndBladeWarbandKeys2] "
              "1\n#time=1\n",
       HEAD + OURS +
           "\n[Software\\\\MountAndBladeWarbandKeys\\\\Sub] 1\n#time=1\n\n[Software\\\\MountAndBladeWarbandKeys2] "
           "1\n#time=1\n"},
      {"value replaced, key's time renewed, its other values kept",
       HEAD +
           "\n[software\\\\mountandbladewarbandkeys] 1600000000\n#time=1d6b5d5d8a1e000\n\"a\"=\"1\"\n"
           "\"LAST_MODULE_WARBAND\"=\"Native\"\n\"z\"=dword:00000001\n" +
           WINE_APP_DEFAULTS,
       HEAD +
           "\n[software\\\\mountandbladewarbandkeys] 1797365208\n#time=1dd8ccfd0c9fc00\n\"a\"=\"1\"\n"
           "\"last_module_warband\"=\"Tarvesh Drovane\"\n\"z\"=dword:00000001\n" +
           WINE_APP_DEFAULTS},
      {"value added among the key's values, by name",
       HEAD + "\n[Software\\\\MountAndBladeWarbandKeys] 1\n#time=1\n@=\"d\"\n\"a\"=hex:01,\\\n  02\n\"z\"=\"2\"\n",
       HEAD + "\n[Software\\\\MountAndBladeWarbandKeys] 1797365208\n#time=1dd8ccfd0c9fc00\n@=\"d\"\n\"a\"=hex:01,\\\n  "
              "02\n"
              "\"last_module_warband\"=\"Tarvesh Drovane\"\n\"z\"=\"2\"\n"},
      {"a value written over several lines is replaced whole",
       HEAD + "\n[Software\\\\MountAndBladeWarbandKeys] 1\n#time=1\n\"last_module_warband\"=hex(1):4e,00,\\\n  00,00\n",
       HEAD + OURS},
      {"a value cut short at the end of the file keeps its place and does not swallow ours",
       HEAD + "\n[Software\\\\MountAndBladeWarbandKeys] 1\n#time=1\n\"a\"=hex:01,02,\\\n   \\\n",
       HEAD + "\n[Software\\\\MountAndBladeWarbandKeys] 1797365208\n#time=1dd8ccfd0c9fc00\n"
              "\"last_module_warband\"=\"Tarvesh Drovane\"\n\"a\"=hex:01,02,\\\n   \\\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(c.before), c.after) << c.name;
    // Finds the value where it already stands, even ahead of "a", instead of adding a second line.
    EXPECT_EQ(set(c.after), c.after) << c.name << ", set again";
  }

  // Setting it again changes nothing more.
  const std::string once = set(HEAD + APP_EVENTS);
  EXPECT_EQ(set(once), once);
  EXPECT_EQ(set(once, "Native"), HEAD + APP_EVENTS +
                                     "\n[Software\\\\MountAndBladeWarbandKeys] 1797365208\n"
                                     "#time=1dd8ccfd0c9fc00\n\"last_module_warband\"=\"Native\"\n");
}

TEST(WineRegistryFileTest, OtherFilesAreRefused) {
  // In turn: an empty text, the header of a Windows export, and a section with no header before
  // it.
  for (const char* text : {"", "Windows Registry Editor Version 5.00\r\n", "[Software\\\\X] 1\n"})
    EXPECT_THROW(set(text), std::invalid_argument) << text;
}

}  // namespace
}  // namespace tarvsd
