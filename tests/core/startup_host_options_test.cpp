// The orbix program's arguments: host options beginning "--", and the DOS command line made of the rest.
#include <gtest/gtest.h>

#include "core/host_options.h"

namespace orbix {
namespace {

TEST(HostOptions, OptionsAndTheDosCommandLine) {
  const auto o = parse_host_options({"/C:256", "--root", "/srv/c", "/P", "--drive=d=/srv/d", "--drive", "E=/e",
                                     "--link=ppdev:/dev/parport0", "--headless", "--country", "61",
                                     "--stall-limit=0.5", "/A", "--request-limit", "90", "--input-idle=60",
                                     "--settle", "500"});
  EXPECT_TRUE(o.error.empty()) << o.error;
  EXPECT_EQ(o.command_line, "/C:256 /P /A") << "the switches keep their order and meaning";
  EXPECT_EQ(o.root, std::filesystem::path("/srv/c"));
  EXPECT_EQ(o.drives.at(3), std::filesystem::path("/srv/d"));
  EXPECT_EQ(o.drives.at(4), std::filesystem::path("/e"));
  EXPECT_EQ(o.link, "ppdev:/dev/parport0");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.country, 61);
  EXPECT_EQ(o.stall_limit, 0.5);
  EXPECT_EQ(o.request_limit, 90);
  EXPECT_EQ(o.input_idle, 60);
  EXPECT_EQ(o.settle_microseconds, 500);
  EXPECT_FALSE(o.help);
}

TEST(HostOptions, Defaults) {
  const auto o = parse_host_options({});
  EXPECT_EQ(o.link, "cable");
  EXPECT_FALSE(o.headless);
  EXPECT_FALSE(o.root);
  EXPECT_FALSE(o.country);
  EXPECT_EQ(o.command_line, "");
}

TEST(HostOptions, UnusableOptionsAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {"--root"},          {"--drive", "D"},         {"--drive=1=/x"},   {"--country", "sixty"},
      {"--country"},       {"--stall-limit", "0"},   {"--stall-limit=x"}, {"--link="},
      {"--verbose"},       {"--rootx=/a"},           {"-root", "/a"},    {"-x"},
      {"--link", "bogus"}, {"--link=cab"},           {"--log"},
      {"--input-idle=0"}, {"--request-limit", "-1"}, {"--settle", "0.5"},
  };
  for (const auto& args : cases) EXPECT_FALSE(parse_host_options(args).error.empty()) << args[0];
}

TEST(HostOptions, ConventionalOptionsAndTheSwitchList) {
  const auto o = parse_host_options({"-h", "--version", "--quiet", "--log", "/var/log/orbix.log", "/?", "-"});
  EXPECT_TRUE(o.error.empty()) << o.error;
  EXPECT_TRUE(o.help);
  EXPECT_TRUE(o.version);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.log_file, std::filesystem::path("/var/log/orbix.log"));
  EXPECT_TRUE(o.switch_help);
  EXPECT_EQ(o.command_line, "/? -");
}

}  // namespace
}  // namespace orbix
