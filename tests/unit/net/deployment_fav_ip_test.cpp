/*
 * Writes one deployment.json after another and checks which TARVSD_FAV_IP values replace the
 * built-in address.
 */
#include <gtest/gtest.h>

#include "net/deployment.h"
#include "support/temp_dir.h"

namespace tarvsd {
namespace {

TEST(DeploymentTest, OfficialServersAddressMustBeADottedQuad) {
  test::TempDir dir;
  test::ScopedAppEnvironment env(dir.path());
  const std::string fallback = Deployment::build_defaults().TARVSD_FAV_IP;
  // The first of each pair is raw JSON, quotes included: \n there is a JSON escape for a trailing
  // line break, and the last value is a number instead of a string.
  const std::pair<std::string, std::string> cases[] = {
      {R"("198.51.100.7")", "198.51.100.7"}, {R"("1.2.3.4")", "1.2.3.4"},   {R"("198.51.100")", fallback},
      {R"("198.51.100.7.1")", fallback},     {R"("1234.1.1.1")", fallback}, {R"("servers.example")", fallback},
      {R"("198.51.100.7\n")", fallback},     {R"(3325256711)", fallback},
  };
  for (const auto& [value, expected] : cases) {
    test::write_file(dir / "deployment.json", R"({"TARVSD_FAV_IP": )" + value + "}");
    EXPECT_EQ(apply_deployment_file(Deployment::build_defaults(), dir / "deployment.json").TARVSD_FAV_IP, expected)
        << value;
  }
  // A refusal also leaves a line in the launcher's log.
  EXPECT_NE(test::read_file(dir / "tarvsd_launcher_log.txt").find("deployment.json: TARVSD_FAV_IP refused"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvsd
