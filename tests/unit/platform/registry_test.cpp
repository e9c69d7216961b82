/*
 * Runs the in-memory registry and, on Windows, the system one through the same string and subkey
 * calls. Both find names whatever their case and give nothing for what is missing, but they list
 * subkeys differently: in memory by order of creation, in the system sorted by name. The Windows
 * tests write real keys, which the fixture removes after each test.
 */
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform_test_support.h"

namespace tarvsd::platform {
namespace {

TEST(MemoryRegistryTest, ReadsWritesAndListsInOrder) {
  MemoryRegistry reg;
  EXPECT_FALSE(reg.read_string(Hive::CurrentUser, "Software\\X", "v").has_value());
  reg.set_string(Hive::CurrentUser, "Software\\MountAndBladeWarbandKeys", "last_module_warband", "Tarvesh Drovane");
  reg.set_string(Hive::LocalMachine, "SOFTWARE\\GOG.com\\Games\\b", "path", "1");
  reg.set_string(Hive::LocalMachine, "SOFTWARE\\GOG.com\\Games\\a", "path", "2");
  // Both the key path and the value name are asked for in another case than they were written in.
  EXPECT_EQ(reg.read_string(Hive::CurrentUser, "software\\mountandbladewarbandkeys", "LAST_MODULE_WARBAND"),
            "Tarvesh Drovane");
  // "b" was written first, so it comes first. The same path under the other hive lists nothing, as
  // each hive has its own keys.
  EXPECT_EQ(reg.subkeys(Hive::LocalMachine, "SOFTWARE\\GOG.com\\Games"), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(reg.subkeys(Hive::CurrentUser, "SOFTWARE\\GOG.com\\Games").empty());
  reg.set_read_only(true);
  EXPECT_THROW(reg.set_string(Hive::CurrentUser, "K", "v", "d"), std::runtime_error);
}

#ifdef _WIN32
// Works under a key of its own in HKEY_CURRENT_USER and deletes it afterwards.
class SystemRegistryTest : public ::testing::Test {
 protected:
  // Deletes the key with everything below it, and runs even when an assertion ended the test
  // early.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, u8path(key).wstring().c_str()); }
  Registry& reg = system_registry();
  // The process id keeps test runs going on at the same time out of each other's keys.
  const std::string key = "Software\\TarvshDrovaneSeamTest-" + std::to_string(GetCurrentProcessId());
};

TEST_F(SystemRegistryTest, WritesAndReadsStringsExactly) {
  const std::string module_key = key + "\\MountAndBladeWarbandKeys";
  reg.set_string(Hive::CurrentUser, module_key, "last_module_warband", "Native");
  reg.set_string(Hive::CurrentUser, module_key, "last_module_warband", "Tarvesh Drovane");
  reg.set_string(Hive::CurrentUser, module_key, "path", "D:\\Jeux\\Mount&Blade Warband — Drovanë ☃");
  EXPECT_EQ(reg.read_string(Hive::CurrentUser, module_key, "last_module_warband"), "Tarvesh Drovane");
  EXPECT_EQ(reg.read_string(Hive::CurrentUser, module_key, "PATH"), "D:\\Jeux\\Mount&Blade Warband — Drovanë ☃");

  // What is stored is a plain REG_SZ holding exactly the text, as the game reads it.
  wchar_t raw[64] = {};
  // Counts bytes, not characters: 64 two-byte characters give 128 going in.
  DWORD type = 0, bytes = sizeof raw;
  // RRF_RT_ANY lets a value of any type through, so a wrong type shows up in the type check below.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, u8path(module_key).wstring().c_str(), L"last_module_warband", RRF_RT_ANY,
                         &type, raw, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(raw, L"Tarvesh Drovane");
}

TEST_F(SystemRegistryTest, MissingKeysValuesAndNonStringsGiveNothing) {
  reg.set_string(Hive::CurrentUser, key, "present", "x");
  const DWORD number = 7;
  // Written with the Windows call directly, since set_string stores only strings.
  RegSetKeyValueW(HKEY_CURRENT_USER, u8path(key).wstring().c_str(), L"number", REG_DWORD, &number, sizeof number);
  EXPECT_FALSE(reg.read_string(Hive::CurrentUser, key + "\\Missing", "present").has_value());
  EXPECT_FALSE(reg.read_string(Hive::CurrentUser, key, "missing").has_value());
  EXPECT_FALSE(reg.read_string(Hive::CurrentUser, key, "number").has_value());
  EXPECT_FALSE(reg.read_string(Hive::LocalMachine, "SOFTWARE\\TarvshDrovaneSeamTest\\None", "path").has_value());
  EXPECT_TRUE(reg.subkeys(Hive::CurrentUser, key + "\\Missing").empty());
}

TEST_F(SystemRegistryTest, ListsSubkeysInTheRegistrysIndexOrder) {
  // Made out of order on purpose: "1111" goes in third but is listed first, as its second
  // character sorts before the "2" of "1207658930".
  for (const char* game : {"1207658930", "Mount&Blade Warband", "1111", "ärger"})
    reg.set_string(Hive::CurrentUser, key + "\\Games\\" + game, "path", "C:\\x");
  // The registry keeps subkeys sorted by name, whatever order they were made in.
  EXPECT_EQ(reg.subkeys(Hive::CurrentUser, key + "\\Games"),
            (std::vector<std::string>{"1111", "1207658930", "Mount&Blade Warband", "ärger"}));
}
#endif

}  // namespace
}  // namespace tarvsd::platform
