#pragma once
// The statement file the control screen works on: read once when opened, then, for a
// CSV, read again with the screen's column choices only when those change. Each opening
// starts a new session number; a call naming an older session fails, so a screen left on
// a file the user has since replaced never reconciles the wrong lines.

#include <optional>
#include <string>
#include <vector>

#include "core/cycles.h"
#include "core/json_value.h"
#include "statement/read_statement.h"
#include "statement/statement_file.h"
#include "statement/statement_views.h"

namespace fendix {

class StatementSession {
 public:
  // Reads the file's bytes (any format, any of the encodings decodeStatementBytes knows)
  // and makes it the current file: {session, format, headers[], choices, summary}.
  // A CSV comes with its headers and the guessed column choices (summary null); the other
  // formats with no headers, choices naming their first account with lines (null for a
  // file of one account) and the counts of that account: {lines, ignored, text: "Relevé OFX · 12 opérations lues · 1 ignorée"}.
  // Fails with "Fichier vide ou format non reconnu." when a CSV has no header, with
  // "Aucune opération lisible dans ce fichier OFX." and the like when another format
  // gives no line, and with the reader's message for a malformed file. A CSV's table
  // keeps the bytes as its text.
  json::Value open(std::string bytes);

  // The current file's counters with `choices`: {columns, lines, ignored, next,
  // canContinue, summary, accounts: [{id, type, label, lines, from, to}], account,
  // preview: [{date, label, amount, amountColor}]}, where `account` is the id of the
  // account read (the one `choices` names, else the first) and the preview shows its
  // first five lines as they will be compared.
  // `session` and `choices` are as the screen sends them (the columns count for a CSV
  // only); every reader below fails with "Relevé introuvable : choisissez le fichier à
  // nouveau." when `session` is not the current one.
  json::Value readView(const json::Value& session, const json::Value& choices);
  // The range the comparison starts with: statementRange of the chosen account.
  DateRange defaultRange(const json::Value& session, const json::Value& choices);
  // The lines of the account `choices` name (none while a column the choices need is unset).
  const StatementReadResult& lines(const json::Value& session, const json::Value& choices);
  // The accounts `choices` read, and which of them is the chosen one.
  const std::vector<StatementAccount>& accounts(const json::Value& session, const json::Value& choices);
  std::size_t chosenAccount() const { return chosen_; }

  // The current file's layout, one text that two files of the same layout share: for a
  // CSV its delimiter and its header cells lower-cased; for a file of several accounts
  // its format and their numbers; none otherwise.
  const std::optional<std::string>& layout() const { return layout_; }
  // The choices the current file starts with when nothing is remembered.
  const ColumnChoices& guessedChoices() const { return guessed_; }
  // Whether `choices` name only columns and an account of the current file.
  bool fitsFile(const ColumnChoices& choices) const;
  // Whether `choices` read the file as its guessed choices do: nothing to remember.
  bool readsAsGuessed(const ColumnChoices& choices) const;
  // Fails as the readers do when `session` is not the current one.
  void requireSession(const json::Value& session) const;

 private:
  const std::vector<StatementAccount>& fileAccounts() const;
  std::size_t accountIndex(const std::vector<StatementAccount>& accounts, const std::string& id) const;

  int session_ = 0;
  std::optional<StatementFile> file_;
  std::optional<std::string> layout_;
  ColumnChoices guessed_;
  ColumnMapping named_;  // the account and state columns of a CSV, from its header names
  std::optional<ColumnChoices> readColumns_;  // the column choices `read_` was read with
  std::vector<StatementAccount> read_;
  std::size_t chosen_ = 0;
  bool mapped_ = false;
};

}  // namespace fendix
