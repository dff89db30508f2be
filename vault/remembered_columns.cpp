/*
 * Keeps the columns chosen for a statement layout as JSON text in the preference store, under a
 * key that the three operations build the same way. Reading gives none alike for a missing entry,
 * malformed JSON or a value that is not an object.
 */
#include "vault/remembered_columns.h"

#include <string>

namespace fendix {
namespace {

std::string key(std::string_view layout) { return std::string(kStatementColumnsKey).append(layout); }

}  // namespace

std::optional<ColumnChoices> rememberedColumns(PreferenceStore& prefs, std::string_view layout) {
  std::optional<std::string> stored = prefs.get(key(layout));
  if (!stored) return std::nullopt;
  try {
    json::Value v = json::parse(*stored);
    if (!v.isObject()) return std::nullopt;
    return choicesFromJson(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void rememberColumns(PreferenceStore& prefs, std::string_view layout, const ColumnChoices& choices) {
  prefs.set(key(layout), json::write(choicesToJson(choices)));
}

void forgetColumns(PreferenceStore& prefs, std::string_view layout) { prefs.remove(key(layout)); }

}  // namespace fendix
