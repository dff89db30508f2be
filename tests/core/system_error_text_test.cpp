#include "core/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace fendix {
namespace {

TEST(SystemErrorText, CommonCodesInFrenchAndTheRestWithTheSystemsWords) {
  const std::pair<int, std::string> cases[] = {
      {EACCES, "permission refusée"},
      {ENOENT, "fichier ou dossier introuvable"},
      {ENOSPC, "disque plein"},
      {EROFS, "support en lecture seule"},
      {ENOTDIR, "un élément du chemin n'est pas un dossier"},
      {EEXIST, "existe déjà"},
      {EADDRINUSE, "adresse déjà utilisée"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(systemErrorText(code), text) << code;
    EXPECT_EQ(systemErrorText(std::error_code(code, std::system_category())), text) << code;
    EXPECT_EQ(systemErrorText(std::make_error_code(std::errc(code))), text) << code;
  }
  // No text of ours: the number and the system's description, never an empty text.
  EXPECT_EQ(systemErrorText(EDOM).rfind("erreur du système n° " + std::to_string(EDOM) + " (", 0), 0u);
}

// What std::filesystem reports comes through in French too.
TEST(SystemErrorText, FilesystemFailures) {
  std::error_code ec;
  std::filesystem::create_directories("/proc/version/dossier", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(systemErrorText(ec), "un élément du chemin n'est pas un dossier");
}

}  // namespace
}  // namespace fendix
