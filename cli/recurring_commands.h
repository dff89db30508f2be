#pragma once
// fendix-cli commands of recurring movements: recurring add|list|remove|pause|resume,
// post and forecast.

#include <ostream>
#include <string>
#include <vector>

namespace fendix::cli {

// recurring add COFFRE --description T --montant X --panier P [--sous-categorie S]
//   --debut D [--tous N] [--unite jour|semaine|mois|an] [--fin D | --nombre N] [--confirmer] [--json]
// recurring list FICHIER [--json]; recurring remove|pause|resume COFFRE ID
int recurringCommand(const std::vector<std::string>& words, std::ostream& out);
// post COFFRE [--jusqu-au D] [--json]: posts the automatic occurrences due up to D (today).
int postCommand(const std::vector<std::string>& words, std::ostream& out);

}  // namespace fendix::cli
