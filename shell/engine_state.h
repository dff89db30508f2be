#pragma once
// What the page sees of the engine: the flags of the `state` event. The ledger
// controller fills them in; until it exists they stay false and empty.

#include <string>

#include "core/json_value.h"

namespace fendix::shell {

struct EngineState {
  bool ready = false;
  bool bound = false;
  std::string coffreName;
  bool syncing = false;
  bool reopening = false;
  std::string reopenError;
  std::string deviceCopyNotice;
  int pendingFindings = 0;
  double revision = 0;  // grows on every ledger change; views re-query when it moves
  // The user's latest change that can be undone and the latest undo, each with a number
  // that grows at every new one, so the page notices them: {seq, label}.
  double lastChangeSeq = 0;
  std::string lastChangeLabel;
  double lastUndoSeq = 0;
  std::string lastUndoLabel;
  bool canUndo = false;
  // Not sent: the state shown from the answers saved with the device copy, before the
  // ledger itself is loaded (the page sees `ready`, and its calls wait for the ledger).
  bool early = false;

  json::Value toJson() const;
};

}  // namespace fendix::shell
