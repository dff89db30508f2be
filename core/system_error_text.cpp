/*
 * Turns system error codes into short French phrases by scanning a fixed table of errno values.
 * Both overloads can end in that table: the std::error_code one first checks that its number is an
 * errno value, then passes it to the int one. Codes outside the table get a text built around
 * their number.
 */
#include "core/system_error_text.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace fendix {
namespace {

// The codes a user meets with files, folders and the local network.
constexpr std::pair<int, std::string_view> kTexts[] = {
    {EACCES, "permission refusée"},
    {EPERM, "opération non permise"},
    {ENOENT, "fichier ou dossier introuvable"},
    {ENOTDIR, "un élément du chemin n'est pas un dossier"},
    {EISDIR, "c'est un dossier"},
    {EEXIST, "existe déjà"},
    {ENOTEMPTY, "le dossier n'est pas vide"},
    {ENOSPC, "disque plein"},
    {EDQUOT, "quota de disque dépassé"},
    {EFBIG, "fichier trop volumineux"},
    {EROFS, "support en lecture seule"},
    {EIO, "erreur d'entrée-sortie sur le disque"},
    {ENAMETOOLONG, "nom de fichier trop long"},
    {ELOOP, "trop de liens symboliques"},
    {EMFILE, "trop de fichiers ouverts"},
    {ENFILE, "trop de fichiers ouverts sur le système"},
    {EBUSY, "ressource occupée"},
    {ETXTBSY, "fichier occupé"},
    {EXDEV, "déplacement entre deux disques impossible"},
    {ENOLCK, "verrou impossible"},
    {ENOMEM, "mémoire insuffisante"},
    {EAGAIN, "ressource momentanément indisponible"},
    {EINTR, "opération interrompue"},
    {EINVAL, "argument invalide"},
    {ENODEV, "périphérique introuvable"},
    {ENXIO, "périphérique introuvable"},
    {ESTALE, "fichier réseau périmé"},
    {EOPNOTSUPP, "opération non prise en charge"},
    {ETIMEDOUT, "délai dépassé"},
    {ECONNREFUSED, "connexion refusée"},
    {ECONNRESET, "connexion interrompue"},
    {EADDRINUSE, "adresse déjà utilisée"},
    {EADDRNOTAVAIL, "adresse indisponible"},
    {ENETUNREACH, "réseau inaccessible"},
    {EHOSTUNREACH, "machine inaccessible"},
};

}  // namespace

std::string systemErrorText(int errnoValue) {
  for (const auto& [code, text] : kTexts)
    if (code == errnoValue) return std::string(text);
  // The number identifies the error even when strerror answers in another language, since its
  // wording follows the locale. Its result is copied into the new string at once, as a later
  // strerror call may overwrite it.
  return "erreur du système n° " + std::to_string(errnoValue) + " (" + std::strerror(errnoValue) + ")";
}

std::string systemErrorText(const std::error_code& code) {
  // The same number means something else in another category: value 2 of a library's own category
  // must not read as ENOENT.
  if (code.category() == std::generic_category() || code.category() == std::system_category())
    return systemErrorText(code.value());
  return code.message();
}

}  // namespace fendix
