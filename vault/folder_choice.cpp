// Choosing the folder of a vault: the dialog, then the question when the folder already
// holds something else.
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "core/system_error_text.h"
#include "vault/file_threads.h"
#include "vault/local_folder_backend.h"
#include "vault/store_format.h"

namespace fendix {

FolderQuestion vaultInFilledFolder(std::size_t entries) {
  return {"Ce dossier contient déjà " + std::to_string(entries) + (entries == 1 ? " fichier" : " fichiers") +
              ". Y créer un coffre Fendix avec vos données actuelles ?",
          "Créer le coffre", "Annuler"};
}

std::size_t entriesBesideNoVault(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec == std::errc::no_such_file_or_directory) return 0;
  std::size_t entries = 0;
  std::string clash;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name == kMarkerPath) return 0;
    for (std::string_view own : {kMetaPath, kConfigPath, kHashesPath, kReconcilePath, kCyclesFolder})
      if (name == own) clash = name;
    ++entries;
  }
  if (ec) throw std::runtime_error("Lecture du dossier impossible : " + folder + " : " + systemErrorText(ec));
  // A vault made here would write over the user's file of that name.
  if (!clash.empty())
    throw std::runtime_error("Ce dossier contient déjà « " + clash +
                             " », qu'un coffre y écrirait : choisissez un dossier vide ou un coffre Fendix.");
  return entries;
}

Task<std::optional<std::string>> pickStoreFolder(std::shared_ptr<FolderDialog> dialog) {
  FolderDialogOptions options;
  options.directory = true;
  options.multiple = false;
  options.title = "Choisir (ou créer) le dossier de ton plan";
  std::vector<std::string> chosen = co_await dialog->choose(options);
  if (chosen.size() != 1) co_return std::nullopt;
  std::string folder = chosen.front();
  // Making a vault writes its files among the user's own: ask first.
  // Named, not a temporary of the co_await: g++ 12 destroys those twice.
  std::function<std::size_t()> count = [folder] { return entriesBesideNoVault(folder); };
  std::size_t entries = co_await onFileThreads<std::size_t>(std::move(count));
  if (entries == 0) co_return folder;
  FolderQuestion question = vaultInFilledFolder(entries);
  bool agreed = co_await dialog->confirm(std::move(question));
  if (!agreed) co_return std::nullopt;
  co_return folder;
}

}  // namespace fendix
