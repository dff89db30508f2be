#include "cli/ledger_source.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "cli/vault_source.h"
#include "core/system_error_text.h"
#include "core/unicode_text.h"

namespace fendix::cli {

std::string readFileBytes(const std::string& path) {
  // A folder opens as a stream that reads nothing: say why rather than "empty".
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw std::runtime_error("Erreur de lecture : " + systemErrorText(EISDIR) + " (" + path + ")");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Erreur de lecture : " + systemErrorText(errno) + " (" + path + ")");
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Erreur de lecture : " + systemErrorText(errno) + " (" + path + ")");
  return buf.str();
}

LedgerSnapshot loadLedger(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return snapshotOf(readVaultFolder(path));
  LedgerSnapshot s = parseSnapshotJson(decodeUtf8(readFileBytes(path)));
  s.version = 1;  // what the app writes whatever the file said
  return s;
}

}  // namespace fendix::cli
