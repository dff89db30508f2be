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
      {"pendingFindings", pendingFindings},
      {"revision", revision},
  };
}

}  // namespace fendix::shell
