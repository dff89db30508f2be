// The Linux credential store where no Secret Service answers. A process of its own: libsecret
// keeps the first service it reaches for the rest of the process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/secret_service_store.h"

namespace fendix::shell {
namespace {

TEST(SecretService, WithoutAServiceSecretsStayInMemoryAndTheLogSaysSo) {
  // A session bus address where nothing listens: libsecret fails at once.
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string previous = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/fendix-test-bus", 1);
  std::vector<std::string> log;
  {
    SecretServiceStore store([&](std::string_view line) { log.emplace_back(line); });
    store.save("entry", "1//very-secret");
    EXPECT_TRUE(store.usingMemory());
    EXPECT_EQ(store.load("entry"), "1//very-secret");
    store.erase("entry");
    EXPECT_FALSE(store.load("entry").has_value());
  }
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Trousseau du système indisponible"), std::string::npos);
  EXPECT_EQ(log[0].find("very-secret"), std::string::npos);
}

}  // namespace
}  // namespace fendix::shell
