#pragma once
// The statement file the control screen works on: read once when opened, then, for a
// CSV, read again with the screen's column choices only when those change. Each opening
// starts a new session number; a call naming an older session fails, so a screen left on
// a file the user has since replaced never reconciles the wrong lines.

#include <optional>
#include <string>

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
  // formats with no headers, null choices and their counts:
  // {lines, ignored, text: "Relevé OFX · 12 opérations lues · 1 ignorée"}.
  // Fails with "Fichier vide ou format non reconnu." when a CSV has no header, with
  // "Aucune opération lisible dans ce fichier OFX." and the like when another format
  // gives no line, and with the reader's message for a malformed file. A CSV's table
  // keeps the bytes as its text.
  json::Value open(std::string bytes);

  // The current file's counters with `choices`: {columns, lines, ignored, next, canContinue}.
  // `session` and `choices` are as the screen sends them (the choices count for a CSV
  // only); every reader below fails with "Relevé introuvable : choisissez le fichier à
  // nouveau." when `session` is not the current one.
  json::Value readView(const json::Value& session, const json::Value& choices);
  // The range the comparison starts with: the earliest and latest line dates.
  DateRange defaultRange(const json::Value& session, const json::Value& choices);
  // The lines `choices` read (none while a column the choices need is unset).
  const StatementReadResult& lines(const json::Value& session, const json::Value& choices);

  // The current CSV's layout: its delimiter and its header cells lower-cased, one text
  // that two files of the same layout share; none for the other formats.
  const std::optional<std::string>& layout() const { return layout_; }
  // The column choices guessed for the current CSV.
  const ColumnChoices& guessedChoices() const { return guessed_; }
  // Whether `choices` name only columns of the current CSV.
  bool fitsColumns(const ColumnChoices& choices) const;
  // Fails as the readers do when `session` is not the current one.
  void requireSession(const json::Value& session) const;

 private:
  int session_ = 0;
  std::optional<StatementFile> file_;
  std::optional<std::string> layout_;
  ColumnChoices guessed_;
  std::optional<json::Value> readChoices_;
  StatementReadResult read_;
  bool mapped_ = false;
};

}  // namespace fendix
