#pragma once
// The columns the user chose for a layout of CSV statement, remembered on this device
// only (the preference store, never the vault), so the next file of that layout opens
// with them.

#include <optional>
#include <string_view>

#include "statement/statement_views.h"
#include "vault/device_state.h"

namespace fendix {

// Preference keys: this prefix followed by the layout (StatementSession::layout).
inline constexpr std::string_view kStatementColumnsKey = "fendix-statement-columns:";

// None when nothing is remembered for the layout, or what is stored cannot be read.
std::optional<ColumnChoices> rememberedColumns(PreferenceStore& prefs, std::string_view layout);
void rememberColumns(PreferenceStore& prefs, std::string_view layout, const ColumnChoices& choices);
void forgetColumns(PreferenceStore& prefs, std::string_view layout);

}  // namespace fendix
