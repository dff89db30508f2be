#pragma once
// The ledger export read without building the document of its movement list.

#include <optional>
#include <string_view>

#include "core/ledger_snapshot.h"

namespace fendix::detail {

// The export's members read one by one: the movement list straight into records, the
// others as documents. None when the text is not an object whose keys are plain ASCII
// (no escape), or not valid JSON: the document reader then gives the answer or the error.
// Throws the missing-list error of parseSnapshotJson once the whole text has been read.
std::optional<LedgerSnapshot> readSnapshotDirectly(std::string_view text);

// The export read from its whole document: parseSnapshotJson(text) gives
// snapshotFromDocument(json::parse(text)), through readSnapshotDirectly where it can.
LedgerSnapshot snapshotFromDocument(const json::Value& doc);

}  // namespace fendix::detail
