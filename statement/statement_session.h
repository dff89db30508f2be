#pragma once
// The statement file the control screen works on: read once when opened, then read
// again with the screen's column choices only when those change. Each opening starts a
// new session number; a call naming an older session fails, so a screen left on a file
// the user has since replaced never reconciles the wrong lines.

#include <optional>
#include <string>

#include "core/cycles.h"
#include "core/json_value.h"
#include "statement/csv_table.h"
#include "statement/read_statement.h"

namespace fendix {

class StatementSession {
 public:
  // Reads `text` as a statement and makes it the current file:
  // {session, headers[], choices} with the guessed column choices.
  // Fails with "Fichier vide ou format non reconnu." when the file has no header.
  json::Value open(std::string text);

  // The current file's counters with `choices`: {columns, lines, ignored, next, canContinue}.
  // `session` and `choices` are as the screen sends them; every reader below fails
  // with "Relevé introuvable : choisissez le fichier à nouveau." when `session` is not
  // the current one.
  json::Value readView(const json::Value& session, const json::Value& choices);
  // The range the comparison starts with: the earliest and latest line dates.
  DateRange defaultRange(const json::Value& session, const json::Value& choices);
  // The lines `choices` read (none while a column the choices need is unset).
  const StatementReadResult& lines(const json::Value& session, const json::Value& choices);

 private:
  int session_ = 0;
  std::optional<ParsedCsv> file_;
  std::optional<json::Value> readChoices_;
  StatementReadResult read_;
  bool mapped_ = false;
};

}  // namespace fendix
