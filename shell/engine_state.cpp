/*
 * Copies the state into one JSON object, pairing each sequence number with its label under
 * lastChange and lastUndo; a new field reaches the page only once it is listed here too.
 */
#include "shell/engine_state.h"

namespace fendix::shell {

json::Value EngineState::toJson() const {
  return json::Object{
      {"ready", ready},
      {"bound", bound},
      {"coffreName", coffreName},
      {"syncing", syncing},
      {"reopening", reopening},
      {"reopenError", reopenError},
      {"deviceCopyNotice", deviceCopyNotice},
      {"pendingFindings", pendingFindings},
      {"revision", revision},
      {"lastChange", json::Object{{"seq", lastChangeSeq}, {"label", lastChangeLabel}}},
      {"lastUndo", json::Object{{"seq", lastUndoSeq}, {"label", lastUndoLabel}}},
      {"canUndo", canUndo},
  };
}

}  // namespace fendix::shell
