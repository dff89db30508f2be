#pragma once
// The system's error codes in the user's words, in French whatever the machine's locale
// (which may have no French at all): "permission refusée", "disque plein"...

#include <string>
#include <system_error>

namespace fendix {

// A text that follows "Erreur d'écriture : " and the like, in lower case. An errno value
// with no text of ours keeps the system's description, as a last resort.
std::string systemErrorText(int errnoValue);
// Codes of the generic or system category are errno values; other categories keep their
// own message.
std::string systemErrorText(const std::error_code& code);

}  // namespace fendix
