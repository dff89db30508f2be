// The Linux credential store against a real Secret Service (gnome-keyring in a private
// session bus, see with_keyring.sh).

#include <gtest/gtest.h>

#include <cstdio>

#include "drive/credential_store.h"
#include "shell/secret_service_store.h"
#include "tests/support/temp_folder.h"
#include "vault/device_state.h"
#include "vault/run_to_end.h"

namespace fendix::shell {

using drive::KeyringRefreshStore;
namespace {

const std::string kEntry(kLegacyRefreshTokenKey);

// What another program sees in the keyring under that name.
std::string lookedUpBySecretTool() {
  // Stays empty when the entry is missing and also when the tool cannot run, so an empty result
  // means something only beside the lookups that do find a token.
  std::string out;
  if (FILE* p = popen(("secret-tool lookup name " + kEntry + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(SecretService, KeepsTheRefreshTokenInTheSystemKeyring) {
  std::vector<std::string> log;
  auto keyring = std::make_shared<SecretServiceStore>([&](std::string_view line) { log.emplace_back(line); });
  test::TempFolder data;
  // The token is placed in the preferences before the first load, which has to return it, move it
  // to the keyring and remove it from the preferences.
  PreferenceStore(data.path()).set(kLegacyRefreshTokenKey, "1//from-an-earlier-release");
  auto store = std::make_shared<KeyringRefreshStore>(keyring, data.path());

  EXPECT_EQ(runToEnd(store->loadRefresh()), "1//from-an-earlier-release");
  EXPECT_FALSE(PreferenceStore(data.path()).get(kLegacyRefreshTokenKey).has_value());
  EXPECT_EQ(lookedUpBySecretTool(), "1//from-an-earlier-release");

  runToEnd(store->saveRefresh("1//newer"));
  EXPECT_EQ(keyring->load(kEntry), "1//newer");
  EXPECT_EQ(lookedUpBySecretTool(), "1//newer");

  // Saving an empty token deletes the entry rather than storing an empty value.
  runToEnd(store->saveRefresh(""));
  EXPECT_FALSE(keyring->load(kEntry).has_value());
  EXPECT_EQ(lookedUpBySecretTool(), "");

  // Rules out the in-memory fallback, with which the load checks above could pass without any
  // keyring.
  EXPECT_FALSE(keyring->usingMemory());
  EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace fendix::shell
